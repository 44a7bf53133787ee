#pragma once

#include "dsp/blocks/analysis/HeldNotes.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "platform/base/PublishedPtr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Olvex::J5M
{
class J5ContentItem;

/** A checked view of tonewheel content: twelve pitch-class groups of frames of eight signed
    16-bit channels, each group looping over its length. Holds one reference on its item.

    Content layout (little-endian int32 words at the start of the item; offsets and lengths in
    16-bit units from the item's start): word 1 the tuning (natural log of a speed factor, as a
    float), words 4..15 the data offset of groups 0..11, words 16..27 their lengths. */
class TonewheelSet
{
public:
    static constexpr int groups = 12;
    static constexpr int channels = 8;
    static constexpr int headerWords = 28;

    /** A set over item, or null when the header is short, an offset or length lies outside the
        item, a length holds no whole frame or the tuning is not finite. Retains item on success. */
    static std::unique_ptr<TonewheelSet> fromItem(J5ContentItem* item);
    ~TonewheelSet();

    TonewheelSet(const TonewheelSet&) = delete;
    TonewheelSet& operator=(const TonewheelSet&) = delete;

    [[nodiscard]] J5ContentItem* getItem() const noexcept { return item; }

    const std::int16_t* group[groups] = {}; ///< first sample of each group
    std::int32_t length[groups] = {};       ///< in samples, a whole number of frames
    float tuning = 0.0f;

private:
    TonewheelSet() = default;
    J5ContentItem* item = nullptr;
};

/** An organ of recorded tonewheels: 96 wheel signals (12 pitch-class groups x 8 octave
    channels) mixed continuously with integer weights, resampled to the output rate and the
    bend, and added to both outputs. No voices: each held note adds, for each drawbar (16',
    5 1/3', 8', 4', 2 2/3', 2', 1 3/5', 1 1/3', 1'), the drawbar's weight to the wheel at the
    note plus the footage's interval, in the group of its pitch class and the channel of its
    octave. A drawbar's weight is drawbarScale[setting]. Type name "TonewheelOrgan".

    Content is published by pointer exchange; a replaced set is kept until idle frees it.
    Threads: setData, getData, idle and setStreamInfo on the main thread; process, processEvent
    and setParameter on the audio thread. */
class TonewheelOrgan : public xvDSP
{
public:
    static constexpr std::int32_t contentKey = 11;
    static constexpr int drawbars = 9;
    /** Weight of a drawbar by its setting 0..8 (about 3 dB a step). */
    static constexpr std::int32_t drawbarScale[9] = {0, 100, 140, 200, 280, 400, 560, 790, 1120};
    /** Semitones from the played key of the 16', 5 1/3', 8', 4', 2 2/3', 2', 1 3/5', 1 1/3' and
        1' drawbars. */
    static constexpr int drawbarInterval[9] = {-12, 7, 0, 12, 19, 24, 28, 31, 36};
    /** The fastest wheel speed, in content frames per output frame; the mix ring holds a block
        at this speed. */
    static constexpr float maxStep = 16.0f;

    TonewheelOrgan(xvDSP_Parent* parent, xvStreamInfo* info);
    ~TonewheelOrgan() override;

    /** Key 11: a content path loaded through the patch's content cache. True when the item
        loaded and its layout checks out; otherwise false and the current content stays. Other
        keys answer false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Key 11 with content: its path and length with the terminator; else null and 0. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** Frees content sets replaced since the last call once no render reads them. */
    void idle() override;
    /** Sizes the mix ring, clears notes, weights and positions and re-applies every parameter. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** 0x10/0x90 hold a key (velocity 0 releases it), 0x20 and 0x80 release it, 0x30 bends
        (a full bend down slows the wheels to 1 %), 0xB0 120/123 clear notes and weights. */
    int processEvent(const xvEvent* event) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;

    [[nodiscard]] std::int32_t getWheelWeight(int group, int channel) const noexcept { return wheelWeights[group][channel]; }
    [[nodiscard]] std::int32_t getDrawbarWeight(int drawbar) const noexcept { return drawbarWeights[drawbar]; }
    [[nodiscard]] std::int32_t getLeakage() const noexcept { return leakage; }
    [[nodiscard]] float getBendRatio() const noexcept { return bendRatio; }
    [[nodiscard]] float getStepRatio() const noexcept { return stepRatio.load(std::memory_order_relaxed); }
    [[nodiscard]] std::size_t getRingSize() const noexcept { return mixRing.size(); }
    [[nodiscard]] int retiredCount() const noexcept { return static_cast<int>(retiredSets.size()); }

    /** The wheel (group, channel) a key sounds through a drawbar's interval: octaves outside
        the eight channels fold back into them. */
    static void wheelFor(int key, int drawbar, int& group, int& channel) noexcept;
    /** Σ weight x sample over eight channels in 64 bits, saturated to 32. */
    static std::int32_t mixFrame(const std::int32_t* weights, const std::int16_t* frame) noexcept;

private:
    void updateWheelWeights() noexcept;
    void generate(const TonewheelSet& set, std::int32_t count, bool& active) noexcept;
    void renderChunk(const TonewheelSet& set, float* left, float* right, std::int64_t frames, bool& active) noexcept;

    HeldNotes heldNotes;
    Tolvane::PublishedPtr<TonewheelSet> content;
    std::vector<std::unique_ptr<TonewheelSet>> retiredSets; ///< main thread
    const TonewheelSet* lastSet = nullptr;                   ///< audio thread: positions belong to it

    std::atomic<float> stepRatio{1.0f}; ///< exp(tuning) x 44100 / rate; set by setData while the audio thread reads
    float bendRatio = 1.0f;
    std::int32_t wheelWeights[12][8] = {};
    std::int32_t wheelPos[12] = {};
    std::int32_t leakage = 0;
    float clickLevel = 0.0f; ///< from "Key Click"; no sound path reads it
    std::int32_t drawbarWeights[9] = {};
    std::int32_t heldSeen = -1;  ///< heldNotes.changeCount the weights were built from
    bool weightsDirty = true;

    std::vector<float> mixRing;
    std::int32_t ringWrite = 0, ringRead = 0;
    float readFrac = 0.0f;
    float lastValue = 0.0f;
};
} // namespace Olvex::J5M
