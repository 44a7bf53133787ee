#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>

namespace Olvex::J5M
{
class FMSynth;

/** One note of the FM synth, living in a pool block: a carrier and two modulators. */
struct FMSynthVoice : J5Voice
{
    FMSynth* engine = nullptr;
    std::uint32_t seenRevision = 0; ///< the engine's paramRevision last applied
    float carrierPhase = 0.0f;      ///< -1..1, likewise the modulator phases
    float mod1Phase = 0.0f;
    float mod2Phase = 0.0f;
    float carrierInc = 0.0f;        ///< 2 f / rate
    float mod1Inc = 0.0f;
    float mod1Level = 0.0f;
    float mod2Inc = 0.0f;
    float mod2Level = 0.0f;
    float keyScale1 = 0.0f;         ///< velocity and key scaling of modulator 1's level
    float keyScale2 = 0.0f;
    float modEnv = 0.0f;            ///< modulator 2's envelope, x 0.999 per frame
    float amp = 0.0f;
    float ampDecay = 1.0f;          ///< 1 while held, 0.99 after release
};

/** A minimal polyphonic FM engine: one carrier and two modulators at coarse-plus-fine ratios of
    the note, velocity- and key-scaled, with a fixed envelope. Type name "FMSynth". */
class FMSynth : public xvDSP, public J5VoiceUser
{
public:
    FMSynth(xvDSP_Parent* parent, xvStreamInfo* info);
    ~FMSynth() override;

    /** Frees every voice, stores info and re-applies every parameter. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** 0x10/0x90 with velocity start a note (velocity 0 releases); 0x80 and 0x20 release every
        voice of the key; other kinds answer 0. */
    int processEvent(const xvEvent* event) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;

    [[nodiscard]] std::uint32_t getParamRevision() const noexcept { return paramRevision; }
    [[nodiscard]] float getMod1Ratio() const noexcept { return mod1Ratio; }
    [[nodiscard]] float getMod2Ratio() const noexcept { return mod2Ratio; }

private:
    friend struct FMSynthVoice;
    void noteOn(int note, int velocity) noexcept;
    void noteOff(int note) noexcept;
    void renderVoice(FMSynthVoice& v, float* left, float* right, std::int64_t frames) noexcept;
    /** The per-frame constants at the stream's rate. */
    void applyRate() noexcept;

    std::uint32_t paramRevision = 0; ///< raised by every parameter change
    float mod1Ratio = 0.0f;          ///< coarse index + fine^2
    float mod1Depth = 0.0f;          ///< depth^2
    float mod2Ratio = 0.0f;
    float mod2Depth = 0.0f;
    /** The constants are written per frame at 44.1-48 kHz: another rate scales the modulators'
        phase offsets by this (44100 / rate below, 48000 / rate above), and the two decays
        take this power, so the sound keeps its index and times. 1 from 44.1 to 48 kHz. */
    float timeScale = 1.0f;
    float modEnvFactor = 0.999f; ///< modulator 2's envelope, per frame
    float releaseDecay = 0.99f;  ///< the amp after note-off, per frame
};
} // namespace Olvex::J5M
