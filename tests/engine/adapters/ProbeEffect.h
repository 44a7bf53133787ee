#pragma once

// A test-only DSP effect that logs every call an adapter makes of it, with rows of each kind the
// parameter bridge treats differently, and its registration as "@J5Probe" (tests only).

#include "dsp/core/J5Effect.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "engine/adapters/ZntJ5Effect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace V3Test::Adapters
{
/** One logged call. */
struct ProbeCall
{
    enum Kind : std::uint8_t
    {
        setStreamInfo,
        tempoChanged,
        idle,
        process,
        setParameter,
    };
    Kind kind = setStreamInfo;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0; ///< arguments, per kind (see ProbeEffect)
    const void* in = nullptr;
    const void* out = nullptr;
};

/** The probe: 17 parameters
     0 "Sync"      on/off
     1 "Delay"     ms 1..1000, a list "1/4|1/8|1/16" while "Sync" >= 0.5 (a row of its own)
     2 "Mix"       percent 0..100
     3 "Pan"       signed percent -100..100
     4 "Stereo"    2-item list "Mono|Stereo"
     5 "Band"      3-item list "Low|Mid|High"
     6 (no row)
     7 "BitDepth"  labelled "Bit Depth", integer 1..24
     8..16 "P8".."P16" percent.
    process multiplies by 0.5 in place and then sets bits 0xF0 in the flags word. Log arguments:
    setStreamInfo (sample rate, block size, inputs, outputs, tempo) with the record as `in`;
    tempoChanged (mask, shift); process (frames, flags on entry, offset, song position);
    setParameter (index, value). */
class ProbeEffect : public Olvex::J5M::J5Effect
{
public:
    static constexpr int kNumParameters = 17;
    static constexpr std::size_t kLogCapacity = 8192;

    // Test switches and counters (process-wide, reset by the fixture).
    static inline bool throwInSetStreamInfo = false;
    static inline bool throwInConstructor = false;
    static inline int live = 0;
    static inline int constructedWithInfo = 0;

    ProbeEffect(Olvex::J5M::xvDSP_Parent* parent, Olvex::J5M::xvStreamInfo* info, int count = kNumParameters)
        : J5Effect(parent, info), delayRow(rows()[1])
    {
        if (throwInConstructor)
            throw std::runtime_error("probe: construction failed");
        constructedWithInfo += info != nullptr ? 1 : 0;
        initParameters(rows().data(), count > kNumParameters ? kNumParameters : count, count);
        ++live;
    }
    ~ProbeEffect() override { --live; }

    bool setStreamInfo(Olvex::J5M::xvStreamInfo* info) override
    {
        if (throwInSetStreamInfo)
            throw std::runtime_error("probe: setStreamInfo failed");
        J5Effect::setStreamInfo(info);
        const auto* s = getStreamInfo();
        log({ProbeCall::setStreamInfo, s ? s->sampleRate : -1.0, s ? double(s->blockSize) : -1.0,
             s ? double(s->inputChannels) : -1.0, s ? double(s->outputChannels) : -1.0, s ? s->tempo : -1.0, info});
        if (onPrepare)
            onPrepare();
        return true;
    }
    void tempoChanged(std::int32_t mask, double shift) noexcept override { log({ProbeCall::tempoChanged, double(mask), shift}); }
    void idle() override { log({ProbeCall::idle}); }
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override
    {
        const auto* s = getStreamInfo();
        log({ProbeCall::process, double(frames), double(*flags), double(offset), s ? s->songPosition : -1.0, 0.0, in, out});
        for (int c = 0; c < 2; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                out[c][offset + i] = in[c][offset + i] * 0.5f;
        *flags |= 0xF0;
    }
    void setParameter(std::int64_t index, float value) noexcept override
    {
        log({ProbeCall::setParameter, double(index), double(value)});
        J5Effect::setParameter(index, value);
    }
    [[nodiscard]] const Olvex::J5M::xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override
    {
        if (index == 6 || index < 0 || index >= totalCount || index >= kNumParameters)
            return nullptr;
        if (index == 1)
        {
            delayRow.type = getParameter(0) >= 0.5f ? static_cast<const Olvex::J5M::xvParameterType*>(&syncedDelayType())
                                                     : &freeDelayType();
            return &delayRow;
        }
        return J5Effect::getParameterInfo(index);
    }

    // Log ----
    void clearLog() noexcept { count = 0; }
    [[nodiscard]] std::size_t size() const noexcept { return count < kLogCapacity ? count : kLogCapacity; }
    [[nodiscard]] const ProbeCall& operator[](std::size_t i) const noexcept { return calls[i]; }
    [[nodiscard]] int countOf(ProbeCall::Kind kind) const noexcept
    {
        int n = 0;
        for (std::size_t i = 0; i < size(); ++i)
            n += calls[i].kind == kind ? 1 : 0;
        return n;
    }
    /** Index of the last call of kind, or -1. */
    [[nodiscard]] int lastOf(ProbeCall::Kind kind) const noexcept
    {
        for (std::size_t i = size(); i-- > 0;)
            if (calls[i].kind == kind)
                return static_cast<int>(i);
        return -1;
    }
    [[nodiscard]] float value(int index) const noexcept { return getParameter(index); }

    /** Runs inside every successful setStreamInfo (tests only). */
    std::function<void()> onPrepare;

    static const Olvex::J5M::xvParameterTypeFloat& freeDelayType()
    {
        static const Olvex::J5M::xvParameterTypeFloat type("%.1f", "ms", 1.0f, 1000.0f);
        return type;
    }
    static const Olvex::J5M::xvParameterTypeString& syncedDelayType()
    {
        static const Olvex::J5M::xvParameterTypeString type("1/4|1/8|1/16");
        return type;
    }

private:
    static const std::array<Olvex::J5M::xvParameterInfo, kNumParameters>& rows()
    {
        static const Olvex::J5M::xvParameterTypeOnOff onOff;
        static const Olvex::J5M::xvParameterTypePercent percent("%.0f", "%", 0.0f, 100.0f);
        static const Olvex::J5M::xvParameterTypeBiPercent biPercent("%.0f", "%", -100.0f, 100.0f);
        static const Olvex::J5M::xvParameterTypeString twoItems("Mono|Stereo");
        static const Olvex::J5M::xvParameterTypeString threeItems("Low|Mid|High");
        static const Olvex::J5M::xvParameterTypeInt bits("%d", nullptr, 1, 24);
        static const std::array<Olvex::J5M::xvParameterInfo, kNumParameters> table{{
            {"Sync", "Sync", &onOff, nullptr, 0, 0, 0.0f, 0},
            {"Delay", "Delay", &freeDelayType(), nullptr, 1, 0, 0.25f, 0},
            {"Mix", "Mix", &percent, nullptr, 2, 0, 0.5f, 0},
            {"Pan", "Pan", &biPercent, nullptr, 3, 0, 0.5f, 0},
            {"Stereo", "Stereo", &twoItems, nullptr, 4, 0, 1.0f, 0},
            {"Band", "Band", &threeItems, nullptr, 5, 0, 0.5f, 0},
            {"Hidden", "Hidden", &percent, nullptr, 6, 0, 0.3f, 0},
            {"BitDepth", "Bit Depth", &bits, nullptr, 7, 0, 1.0f, 0},
            {"P8", "P8", &percent, nullptr, 8, 0, 0.1f, 0},
            {"P9", "P9", &percent, nullptr, 9, 0, 0.1f, 0},
            {"P10", "P10", &percent, nullptr, 10, 0, 0.1f, 0},
            {"P11", "P11", &percent, nullptr, 11, 0, 0.1f, 0},
            {"P12", "P12", &percent, nullptr, 12, 0, 0.1f, 0},
            {"P13", "P13", &percent, nullptr, 13, 0, 0.1f, 0},
            {"P14", "P14", &percent, nullptr, 14, 0, 0.1f, 0},
            {"P15", "P15", &percent, nullptr, 15, 0, 0.1f, 0},
            {"P16", "P16", &percent, nullptr, 16, 0, 0.1f, 0},
        }};
        return table;
    }

    void log(const ProbeCall& call) noexcept
    {
        if (count < kLogCapacity)
            calls[count] = call;
        ++count;
    }

    mutable Olvex::J5M::xvParameterInfo delayRow;
    std::array<ProbeCall, kLogCapacity> calls{};
    std::size_t count = 0;
};

/** The probe with the idle flag (0x1816). */
class IdleProbeEffect : public ProbeEffect
{
public:
    using ProbeEffect::ProbeEffect;
};

/** A probe that needs 32-byte alignment. */
class AlignedProbeEffect : public ProbeEffect
{
public:
    using ProbeEffect::ProbeEffect;
    alignas(32) float lanes[8] = {};
};

/** A probe with 124 parameters: one more than a module can hold beside the five base ones. */
class WideProbeEffect : public ProbeEffect
{
public:
    WideProbeEffect(Olvex::J5M::xvDSP_Parent* parent, Olvex::J5M::xvStreamInfo* info) : ProbeEffect(parent, info, 124) {}
};

inline const Znt::ZntPluginInfo probeInfo{"@J5Probe", "J5Probe", "J5", 0x1016, 0, 0.1f};
inline const Znt::ZntPluginInfo idleProbeInfo{"@J5ProbeIdle", "J5ProbeIdle", "J5", 0x1816, 0, 0.1f};
inline const Znt::ZntPluginInfo alignedProbeInfo{"@J5ProbeAligned", "J5ProbeAligned", "J5", 0x1016, 0, 0.1f};
inline const Znt::ZntPluginInfo wideProbeInfo{"@J5ProbeWide", "J5ProbeWide", "J5", 0x1016, 0, 0.1f};
} // namespace V3Test::Adapters

template <>
struct Znt::ZntJ5EffectTraits<V3Test::Adapters::ProbeEffect> : Znt::ZntJ5EffectTraitsBase<V3Test::Adapters::ProbeEffect>
{
    static const ZntPluginInfo& pluginInfo() noexcept { return V3Test::Adapters::probeInfo; }
};
template <>
struct Znt::ZntJ5EffectTraits<V3Test::Adapters::IdleProbeEffect> : Znt::ZntJ5EffectTraitsBase<V3Test::Adapters::IdleProbeEffect>
{
    static const ZntPluginInfo& pluginInfo() noexcept { return V3Test::Adapters::idleProbeInfo; }
};
template <>
struct Znt::ZntJ5EffectTraits<V3Test::Adapters::AlignedProbeEffect>
    : Znt::ZntJ5EffectTraitsBase<V3Test::Adapters::AlignedProbeEffect>
{
    static const ZntPluginInfo& pluginInfo() noexcept { return V3Test::Adapters::alignedProbeInfo; }
};
template <>
struct Znt::ZntJ5EffectTraits<V3Test::Adapters::WideProbeEffect> : Znt::ZntJ5EffectTraitsBase<V3Test::Adapters::WideProbeEffect>
{
    static const ZntPluginInfo& pluginInfo() noexcept { return V3Test::Adapters::wideProbeInfo; }
};

namespace V3Test::Adapters
{
using ProbeAdapter = Znt::ZntJ5Effect<ProbeEffect>;
using IdleProbeAdapter = Znt::ZntJ5Effect<IdleProbeEffect>;
using AlignedProbeAdapter = Znt::ZntJ5Effect<AlignedProbeEffect>;
using WideProbeAdapter = Znt::ZntJ5Effect<WideProbeEffect>;

/** Registers the probes in the effects factory (tests only); idempotent. */
inline void registerProbes()
{
    ProbeAdapter::registerType();
    IdleProbeAdapter::registerType();
    AlignedProbeAdapter::registerType();
    WideProbeAdapter::registerType();
}
} // namespace V3Test::Adapters
