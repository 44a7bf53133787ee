#pragma once

#include "dsp/core/xvParameterTypeStepped.h"
#include "platform/base/PublishedPtr.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** The 32 step patterns of a TranceGate: 161-byte records (a step count 1..32, then 32 slots of
    hold, cutoff, damping, level and pan bytes, each read as value / 150), the built-in set and
    the data keys that read, replace and reset them.

    Threads: edits come from the main or user-interface thread, which keeps its own copy of
    the records and publishes a fresh copy of all 32 through a pointer exchange after every
    accepted edit; the audio thread reads one slot per step from the published copy, without
    waiting or allocating. */
class TranceGatePatternStore
{
public:
    static constexpr int patternCount = 32;
    static constexpr int recordSize = 161;
    static constexpr int slotBytes = 5;

    /** All 32 records as the audio thread reads them. */
    struct PatternSet
    {
        std::uint8_t records[patternCount][recordSize];
    };

    /** One slot as the step start uses it. */
    struct Slot
    {
        std::int32_t index; ///< the step index inside the pattern
        float hold, cutoff, damping, level, pan;
    };

    /** Loads the built-in set. */
    TranceGatePatternStore();

    /** The builder: every record back to its built-in definition, all edited marks cleared. */
    void loadBuiltIns();

    /** Pattern keys 13..44, 48, 49 and "PTCC"; selected is the gate's selected pattern. */
    bool setData(std::int32_t key, const void* data, std::int64_t size, int selected);
    /** Keys 47, 48, 50..81 and 13..44 (edited only); null with size 0 otherwise. */
    const void* getData(std::int32_t key, std::int64_t* outSize, int selected);

    /** Audio thread: the slot of step number g (negative allowed) of a pattern. */
    [[nodiscard]] Slot readSlot(int pattern, std::int64_t stepNumber) noexcept;

    /** Bumped by every accepted edit and by every change of the selected pattern. */
    void countChange() noexcept { changeCounter.fetch_add(1, std::memory_order_relaxed); }
    [[nodiscard]] std::int32_t getChangeCounter() const noexcept { return changeCounter.load(std::memory_order_relaxed); }
    [[nodiscard]] bool isEdited(int pattern) const noexcept { return edited[pattern]; }
    [[nodiscard]] const std::uint8_t* record(int pattern) const noexcept { return edits.records[pattern]; }

    /** "Straight|Pulse|...|Tech 6": the names of the built-in set. */
    static const xvParameterTypeString& nameListType();
    /** The default record: 16 steps, every slot byte 75. */
    static void writeDefaultRecord(std::uint8_t* record) noexcept;

private:
    void publish();

    PatternSet edits{};             ///< the editing thread's copy
    bool edited[patternCount] = {};
    bool builtInSetLoaded = false;
    std::int32_t scratch = 0;
    std::int32_t counterCopy = 0;
    std::atomic<std::int32_t> changeCounter{1};
    Tolvane::PublishedPtr<PatternSet> published;
};
} // namespace Olvex::J5M
