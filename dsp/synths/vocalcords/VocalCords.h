#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5VoiceManager.h"
#include "dsp/synths/voices/HeldNoteStack.h"

#include <cstdint>

namespace Olvex::J5M
{
class VocalCords;

/** One sung note: glottal pulses, breath and buzz noise, the fixed resonance and the body cut. */
struct VoiceOfCords : J5Voice
{
    VocalCords* engine = nullptr;
    float semis = 0.0f;          ///< note + 12 octave - 60
    float vel2 = 0.0f;           ///< (velocity / 127)^2
    std::uint32_t seenRevision = 0;
    FrameGrid controlGrid;       ///< the 32-sample control steps, counted from the voice's start
    // pitch, in cycles per sample
    float targetInc = 0.0f;
    float p1 = 0.0f;             ///< glide velocity
    float p2 = 0.0f;             ///< the current increment
    float vibPhase = 0.0f;       ///< -pi..pi
    float jitterAmt = 0.0f;
    float vibInc = 0.0f;
    float depth = 0.0f;
    // glottis
    float pulseCountdown = 0.0f;
    float pulseRing[16] = {};
    std::int32_t ringPos = 0;
    float flow = 0.0f;
    float tilt = 0.0f;
    float tiltCoef = 0.0f;
    float tiltTarget = 0.0f;
    // noise
    float breath = 0.0f;
    float buzz = 0.0f;
    float aspState = 0.0f;
    float aspK = 0.0f;
    std::uint32_t noise = 1u;    ///< the voice's own generator, so renders do not depend on block size
    // resonance near 1.9 kHz
    float r1 = 0.0f, r2 = 0.0f, lastIn = 0.0f;
    float w = 0.25f;             ///< 12000 / rate
    float noseGain = 0.0f;
    float bodyCoef = 0.0f;
    float bodyState = 0.0f;
    // level
    float env = 0.0f;
    float envTarget = 0.0f;
    float envRate = 0.0f;
};

/** A singing voice: a band-limited glottal pulse train integrated into a flow and tilted by a
    brightness low-pass, breath noise and buzz noise gated to the last quarter of each period, a
    fixed resonance with a "Nose" gain and a "Body" low cut. The pitch follows the note through a
    damped second-order glide (the scoop) with vibrato, jitter and a fall at release. Poly, or
    mono with legato and a held-note fallback. Type name "VocalCords". Audio thread for
    process, processEvent and setParameter. */
class VocalCords : public xvDSP, public J5VoiceUser
{
public:
    enum Parameter : std::int32_t
    {
        monoParam = 0,
        octaveParam,
        scoopParam,
        jitterParam,
        vibRateParam,
        vibDepthParam,
        vibAtParam,
        brightParam,
        keyBrightParam,
        velBrightParam,
        velLevelParam,
        breathParam,
        buzzParam,
        noseParam,
        bodyParam,
        parameterCount
    };
    static constexpr int pulseTaps = 16;
    static constexpr int pulsePhases = 64;

    VocalCords(xvDSP_Parent* parent, xvStreamInfo* info);
    ~VocalCords() override;

    /** Frees every voice, clears the held notes and the pedal and re-applies every parameter. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** 0x10 note on; 0x20, 0x80, 0x90 note off (0x80 with data 2 = 128 at once); 0x30 bend;
        0xB0 64 pedal, 120/123 all off, 121 reset; 0xD0 channel pressure; others answer 0. */
    int processEvent(const xvEvent* event) noexcept override;
    /** Values arrive limited to 0..1 (non-finite as 0); every call bumps the revision. */
    void setParameter(std::int64_t index, float normalised) noexcept override;
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;

    /** Tap k of phase j (0..64; phase 64 is the next tap's phase 0) of the stored impulse. */
    [[nodiscard]] static float pulseTap(int k, int j) noexcept;
    /** The one-pole coefficient for a cut-off of b x rate. */
    [[nodiscard]] static float onePoleCoef(float b) noexcept { return ((b * b - b) * 17.7f + 6.2831855f) * b; }

    [[nodiscard]] bool isMono() const noexcept { return mono; }
    [[nodiscard]] bool isSustained() const noexcept { return sustain; }
    [[nodiscard]] float getAftertouch() const noexcept { return aftertouch; }
    [[nodiscard]] std::uint32_t getRevision() const noexcept { return paramRevision; }
    [[nodiscard]] const HeldNoteStack& getHeldNotes() const noexcept { return heldStack; }

private:
    friend struct VoiceOfCordsRender;
    void noteOn(const xvEvent& e) noexcept;
    void noteOff(const xvEvent& e) noexcept;
    void setTarget(VoiceOfCords& v, int key, int velocity) const noexcept;
    void releaseAtOnce(VoiceOfCords& v) const noexcept;
    void refresh(VoiceOfCords& v) const noexcept;
    void renderVoice(VoiceOfCords& v, float* left, float* right, std::int64_t frames) noexcept;
    float rate() const noexcept;

    // parameters
    bool mono = false;
    int octave = 0;                ///< -2..+2
    float scoop = 1.0f;            ///< exp(-0.03 v): start ratio sqrt, release fall
    float jitter = 0.0f;           ///< 0.7 v^3
    float vibInc = 0.0f;           ///< vibrato step per 32 samples, radians
    float vibDepth = 0.0f;         ///< 0.06 v^2
    float atVibDepth = 0.0f;       ///< depth at full aftertouch
    float bright = 1.0f, keyBright = 0.0f, velBright = 3.0f, velLevel = 0.025f;
    float breathScale = 0.0f, buzzScale = 0.0f; ///< per unit of the 31-bit noise integer
    float nose = -0.15f;
    float body = 0.0f;             ///< low-cut coefficient
    float aspK = 0.0f;             ///< 2800 Hz
    // state
    HeldNoteStack heldStack;
    bool sustain = false;
    float aftertouch = 0.0f;
    float bendRatio = 1.0f;
    std::uint32_t paramRevision = 1;
    float recipRate = 1.0f / 48000.0f;
    std::uint32_t noiseState = 22222u;
};
} // namespace Olvex::J5M
