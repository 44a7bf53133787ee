#pragma once

#include "xvDSP.h"

#include <cstddef>
#include <cstdint>

namespace Olvex::J5M
{
/** Drives one node through the host calling order, as the effect adapters do: it owns the
    stream information, fills it (rate, block size, channels 2 and 2, tempo), calls
    setStreamInfo, and per block sends tempoChanged(0x20, 0.0) when the host tempo changed
    (the only tempo change a host sends) before process with a flags word that starts at 0.
    Parameter changes go to the node between blocks, on the thread that processes. */
class J5NodeHost
{
public:
    /** node is not owned and must outlive the host; construct it with null stream information. */
    explicit J5NodeHost(xvDSP& node) noexcept : target(node) {}

    /** Steps 2 and 3: fills the record (tempo 120 when the host has none, i.e. tempo <= 0) and
        calls setStreamInfo. May allocate (nodes size their buffers here). */
    void prepare(float sampleRate, std::int32_t blockSize, double tempo = 120.0);

    /** A sample-rate change: setSampleRate on the record, then setStreamInfo. */
    void changeSampleRate(float sampleRate);

    /** The host's clear: setStreamInfo with the same record. */
    void clear();

    /** One block: tempo change first when hostTempo differs, then process with offset 0.
        inputSilent sets 0x1. Returns the flags word the node left. Never allocates. */
    std::uint64_t processBlock(float** in, float** out, std::int64_t frames, double hostTempo, bool inputSilent = false) noexcept;

    [[nodiscard]] xvStreamInfo& streamInfo() noexcept { return info; }
    [[nodiscard]] xvDSP& node() noexcept { return target; }

    /** The display name of a parameter: its row's label (else its id), "???" when the node
        supplies no row. Writes at most capacity - 1 characters and a terminator. */
    static void getParameterName(const xvDSP& node, std::int64_t index, char* out, std::size_t capacity) noexcept;

    /** True when the parameter's value type is on/off (kind 14), which hosts show as a toggle. */
    [[nodiscard]] static bool isToggle(const xvDSP& node, std::int64_t index) noexcept;

private:
    xvDSP& target;
    xvStreamInfo info;
};
} // namespace Olvex::J5M
