#pragma once

#include "dsp/blocks/analysis/PitchDetector.h"
#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
class Harmonizer;

/** One harmony voice: two taps re-reading the input ring in period-long grains, spliced. */
struct HarmonyVoice : J5Voice
{
    Harmonizer* engine = nullptr;
    float pitchRatio = 0.5f;     ///< 0.5 x 2^((key - 60) / 12): grains per input period, halved
    std::int32_t tapA = 0;       ///< ring float index (even) of the fading grain
    float tapAFrac = 0.0f;       ///< 0..1 frames
    std::int32_t tapB = 0;       ///< the rising grain
    float tapBFrac = 0.0f;
    std::int32_t grainStart = 0; ///< where tap B's grain began
    float grainFrac = 0.0f;
    float splicePhase = 0.0f;    ///< 0..1, crossfade from tap A to tap B
    float gainTarget = 0.0f;     ///< 0.5 velocity / 127
    float gain = 0.0f;
    float gainRate = 0.0f;       ///< 500 / rate per frame
    float filterState[2] = {};   ///< the output filter, left and right
};

/** Input audio re-played as MIDI-driven harmony voices. A decimated autocorrelation detector
    tracks the input's period; each note re-reads the input in period-synchronous grains whose
    restart rate gives its pitch (key 60 = the input's pitch) and whose read speed gives the
    formant shift. A dry "Thru" path and a test tone (a sine up to 4000 Hz that replaces the
    input) complete it. Type name "Harmonizer". Audio thread for process, processEvent and
    setParameter; setStreamInfo allocates the rings (main thread). */
class Harmonizer : public xvDSP, public J5VoiceUser
{
public:
    enum Parameter : std::int32_t
    {
        thru = 0,
        mode = 1,
        poly = 2,
        formant = 3,
        keyFormant = 4,
        test = 5,
        parameterCount = 6
    };
    /** The largest block rendered in one pass; longer calls are split so a block never outruns
        the one-second input ring. */
    static constexpr std::int64_t maxChunk = 2048;

    Harmonizer(xvDSP_Parent* parent, xvStreamInfo* info);
    ~Harmonizer() override;

    /** Frees every voice, sizes and clears the rings and the detector for the rate, re-applies
        every parameter and jumps the dry gain to its target. */
    bool setStreamInfo(xvStreamInfo* info) override;
    /** Input in (null = silence) to out; in and out may be the same buffers. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** 0x10 starts a voice; 0x20, 0x80 and 0x90 release its key; 0x30 bends; 0xB0 120/123
        release every voice; other kinds answer 0. */
    int processEvent(const xvEvent* event) noexcept override;
    /** Values arrive limited to 0..1 (non-finite as 0). */
    void setParameter(std::int64_t index, float normalised) noexcept override;

    /** A voice the pool asks back fades out (state 1, gain target 0). */
    virtual void releaseForSteal(J5Voice* voice) noexcept;
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;

    /** Input period in samples (rate / 1800 until the detector is sure of one). */
    [[nodiscard]] float getPeriod() const noexcept { return period; }
    [[nodiscard]] float getDryGain() const noexcept { return dryGain; }

private:
    void configure(float rate);
    void noteOn(const xvEvent& e) noexcept;
    void releaseKey(int key) noexcept;
    void processChunk(float* const* in, float* left, float* right, std::int64_t frames, std::uint64_t* flags) noexcept;
    /** Every sounding voice over frames ending at the frame last written; with release, the
        voices that fell silent return (only at the tracking frames, so never at a host's call). */
    void renderVoices(float* left, float* right, std::int64_t frames, bool release) noexcept;
    void renderVoice(HarmonyVoice& v, float* left, float* right, std::int64_t frames, std::int32_t endWrite) noexcept;
    void readTap(std::int32_t& index, float& frac, float r, float& l, float& rr) const noexcept;

    // parameters
    float dryTarget = 0.0f;        ///< "Thru" value squared
    float formantShift = 0.0f;     ///< (24 v - 12) ln 2 / 12, natural-log units
    float keyFormantAmount = 1.0f; ///< 0..1 of the key's pitch that moves the formants
    float bendRatio = 1.0f;
    float testInc = 0.0f;          ///< 4000 v^2 / rate cycles per frame
    float testPhase = 0.0f;
    // dry glide
    float dryGain = 0.0f;
    float dryRate = 0.0f;          ///< the dry gain's per-frame glide step: 32 / rate
    float rate = 48000.0f;
    // input ring: ringSize floats of interleaved frames written backward, plus a mirrored copy
    std::unique_ptr<float[]> inputRing;
    std::int32_t ringSize = 0;
    std::int32_t writeIndex = 0;
    // pitch tracking
    std::int32_t decim = 1;        ///< rate / 7200, at least 1
    std::int32_t decimCountdown = 1;
    HalfBandPair detectFilter{};
    std::unique_ptr<float[]> detectRing; ///< 2 x detectLength floats, written backward and mirrored
    std::int32_t detectLength = 0;       ///< maximum lag + 85
    std::int32_t detectWrite = 0;
    PitchDetector detector;
    std::int32_t hop = 43;
    std::int32_t hopCountdown = 1;
    float period = 48000.0f / 1800.0f;
};
} // namespace Olvex::J5M
