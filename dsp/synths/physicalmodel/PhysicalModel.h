#pragma once

#include "dsp/blocks/RealtimeBufferCache.h"
#include "dsp/blocks/content/SamplePlayer.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <atomic>
#include <cstdint>

namespace Olvex::J5M
{
class PhysicalModel;
class SampleMap;

/** One plucked string, living in a pool block: an excitation player feeding a delay loop with a
    fractional all-pass and a one-pole damping filter. The loop passes DC unchanged, so what it
    is fed has its DC taken out first: a one-pole high-pass whose leak matches the loop's length,
    which passes the excitation's DC into the loop at most once (a loop fed its own DC every
    period would sum it up for as long as it lasts). state is 1 while the key is held. */
struct StringVoice : J5Voice
{
    PhysicalModel* engine = nullptr;
    SampleMap* source = nullptr;      ///< the content item the exciter reads (not counted)
    std::uint32_t seenRevision = 0;
    SamplePlayer exciter;
    float freqNorm = 0.0f;            ///< f / rate
    RealtimeBufferCache::Node* buffer = nullptr;
    std::int32_t writeIndex = 0, readIndex = 0;
    float feedback = 0.0f;            ///< 0 until the read index first wraps: old buffer content stays unheard
    float apCoefficient = 0.0f, apPrevIn = 0.0f, apPrevOut = 0.0f;
    float lpCoefficient = 1.0f, lpState = 0.0f;
    /** The excitation's DC blocker before the loop: its pole, and its last input and output. */
    float dcPole = 0.0f, dcPrevIn = 0.0f, dcPrevOut = 0.0f;
    std::uint32_t noiseState = 1;     ///< the voice's own generator, so renders do not depend on block size
    float amp = 0.0f;
    float ampDecay = 1.0f;
};

/** A sample-excited plucked string. Each note plays the excitation its content item maps to the
    note and velocity into a delay loop tuned to the note; the excitation's right channel is also
    heard directly. Delay buffers (0.05 s each) come from a real-time buffer cache, so a note start
    allocates nothing; idle refills it. Type name "PhysicalModel".

    Content replaced by setData is retired: the first block in which no voice plays it hands it to
    a release list, and idle drops the reference, so nothing is freed on the audio thread.
    Threads: setData, getData, idle and setStreamInfo on the main thread; process and
    processEvent on the audio thread. */
class PhysicalModel : public xvDSP, public J5VoiceUser
{
public:
    static constexpr std::int32_t contentKey = 3;
    static constexpr float bufferSeconds = 0.05f;
    static constexpr std::int32_t readyBuffers = 8;
    /** Replaced content items that may wait for their last voice at once. */
    static constexpr int retireSlots = 8;

    PhysicalModel(xvDSP_Parent* parent, xvStreamInfo* info);
    ~PhysicalModel() override;

    /** Key 3: a content path loaded through the patch's content cache (an audio file or a sample
        map). True when it loaded; a failed load, a full retire list or a node without a cache
        answers false and keeps the current content. An empty path unloads the content. Other
        keys answer false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Key 3 with content: the item's path and its length with the terminator; else null, 0. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** Refills the buffer cache and drops the content items the audio thread handed back. */
    void idle() override;
    /** Frees every voice, sizes the buffers to 0.05 s of the rate and re-applies every parameter. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** 0x10/0x90 with velocity starts a string; 0x10/0x90 with velocity 0, 0x20 and 0x80 release
        it (decay 0.999 per frame; 0x80 with data 2 = 128 fades at 0.99). Other kinds answer 0. */
    int processEvent(const xvEvent* event) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;

    /** Gives the voice's delay buffer back to the cache. */
    virtual void returnVoiceBuffer(J5Voice* voice) noexcept;
    /** A voice the pool asks back fades at 0.99 per frame. */
    virtual void releaseForSteal(J5Voice* voice) noexcept;
    void removeVoice(J5Voice* voice, float* outputSum) noexcept override;
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;

    [[nodiscard]] float getTranspose() const noexcept { return transpose; }
    [[nodiscard]] float getDamping() const noexcept { return damping; }
    [[nodiscard]] float getStretch() const noexcept { return stretch; }
    [[nodiscard]] const RealtimeBufferCache& getBufferCache() const noexcept { return bufferCache; }
    [[nodiscard]] SampleMap* getContent() const noexcept { return content.load(std::memory_order_acquire); }
    /** Items retired and not yet handed back (tests). */
    [[nodiscard]] int retiredCount() const noexcept;

private:
    void noteOn(const xvEvent& e) noexcept;
    void releaseKey(int key, float decay) noexcept;
    /** The per-frame decays (and timeScale) for the stream's rate. */
    void applyRate() noexcept;
    void retune(StringVoice& v) noexcept;
    /** Renders one voice; false once it is released and faded out. */
    bool renderVoice(StringVoice& v, float* left, float* right, std::int64_t frames) noexcept;
    /** Audio thread: hands the first retired item no voice plays to the release list. */
    void handBackOneRetired() noexcept;
    /** Main thread: releases what the audio thread handed back. */
    void dropHandedBack() noexcept;

    // Parameters and derived values ----
    std::uint32_t paramRevision = 1;
    float recipRate = 1.0f / 44100.0f;
    float transpose = 0.0f; ///< semitones of the excitation, 48 v - 24 ("Formant")
    float damping = 0.95f;  ///< one-pole coefficient 0.1..1 ("Damping"; 1 = no damping)
    float loopDamping = 0.95f; ///< damping at this rate (scaled to 44.1 or 48 kHz outside them)
    float timeScale = 1.0f;    ///< the nearer of 44.1 and 48 kHz over the rate, 1 between them
    float heldDecay = 0.99999f, releaseDecay = 0.999f, stealDecay = 0.99f; ///< per frame at this rate
    float stretch = 0.0f;   ///< share of the period moved into the all-pass, 0..0.5 ("Inharmonic")
    std::uint32_t noteCounter = 0;

    // Content and buffers ----
    std::atomic<SampleMap*> content{nullptr};
    std::atomic<SampleMap*> retired[retireSlots] = {};
    std::atomic<SampleMap*> handedBack[retireSlots] = {};
    RealtimeBufferCache bufferCache;
};
} // namespace Olvex::J5M
