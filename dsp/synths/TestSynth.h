#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>

namespace Olvex::J5M
{
class TestSynth;

/** One note of the test synth, living in a pool block. */
struct TestSynthVoice : J5Voice
{
    TestSynth* engine = nullptr;
    float phase = 0.0f;    ///< -1..1
    float inc = 0.0f;      ///< 2 f / rate per frame
    float amp = 0.0f;
    float ampDecay = 1.0f; ///< 1 while held, 0.99 per frame after release
};

/** The smallest engine: a polyphonic phase-minus-cube voice with one "Level" parameter. It
    counts the blocks it renders and publishes the count under 'nRen', so a host can see it run.
    Type name "TestSynth". Audio thread for process, processEvent and setParameter. */
class TestSynth : public xvDSP, public J5VoiceUser
{
public:
    static constexpr std::int32_t renderCountKey = fourCC("nRen");

    TestSynth(xvDSP_Parent* parent, xvStreamInfo* info);
    ~TestSynth() override;

    /** 'nRen': the block counter (size 4); any other key null and size 0. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** Frees every voice, stores info and re-applies every parameter. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** 0x10 starts a note; 0x20, 0x80 and 0x90 release its key (0x80 with data 2 = 128 kills);
        0xB0 120/123 release all; 0x30 is taken without effect; other kinds answer 0. */
    int processEvent(const xvEvent* event) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;

    /** A voice the pool asks back fades (state 0, decay 0.99) instead of being cut. */
    virtual void releaseForSteal(J5Voice* voice) noexcept;
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;
    /** The pool hands the voice to another user at once: its last output joins a fading offset
        so the take-over does not click. */
    void removeVoice(J5Voice* voice, float* outputSum) noexcept override;

    [[nodiscard]] float getGain() const noexcept { return gain; }
    [[nodiscard]] std::uint32_t getRenderCount() const noexcept { return renderCount; }

private:
    void noteOn(const xvEvent& e) noexcept;
    void releaseKey(int key, std::int32_t state) noexcept;

    float gain = 1.0f;            ///< 4 v^2 of "Level"
    std::uint32_t renderCount = 0;
    float declick[2] = {};        ///< last outputs of voices taken by the pool, fading by 0.99 per frame
};
} // namespace Olvex::J5M
