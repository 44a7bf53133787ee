#pragma once

#include <array>
#include <cstdint>

namespace Olvex::J5M
{
/** One-pole smoothing coefficient of a cut-off f (Hz) at rate R (Hz): with b = f / R, held at
    0.5 at most, k = ((b^2 - b) 17.7 + 2 pi) b. A value y moves toward a target t by
    y += (t - y) k. */
[[nodiscard]] float smoothingCoefficient(float cutoffHz, float rate) noexcept;

/** Frequency ratio of s semitones from a 256-entry coarse table (whole semitones from -128) and
    a 256-entry fine table (1/256 semitone steps, no interpolation). s is clamped to [-128, 128)
    so that no argument reads outside the tables. */
[[nodiscard]] float semitoneRatio(float semitones) noexcept;

/** sin(2 pi k / 1024) for k = 0..1024 plus guard entries (entry 1024 equals entry 0). */
[[nodiscard]] const std::array<float, 1028>& sineTable1024() noexcept;
/** Linear interpolation in sineTable1024 at phase p in [0, 1). */
[[nodiscard]] float readSine1024(float phase) noexcept;

/** One period of the polynomial sine (64/21)(u - 1.5u^3 + 0.5u^5), u = 2k/10000 - 1: 0 at k = 0,
    -1 at a quarter period, +1 at three quarters. */
[[nodiscard]] const std::array<float, 10000>& sineTable10000() noexcept;
/** Linear interpolation in sineTable10000 at phase p, wrapping. */
[[nodiscard]] float readSine10000(float phase) noexcept;

/** Correction kernel of the band-limited triangle cores: 1.5 t^2 - t + 0.1875 - t^4, t in 0..0.5. */
[[nodiscard]] inline float blampKernel(float t) noexcept
{
    const float t2 = t * t;
    return 1.5f * t2 - t + 0.1875f - t2 * t2;
}

/** Symmetric band-limited triangle (turning point 0.5), output one sample late, -1..1. */
struct BlampTriangle
{
    float phase = 0.0f;   ///< 0..1
    float pending = 0.0f; ///< this sample's naive value plus its corrections
    bool rising = true;

    void start(float startPhase) noexcept
    {
        phase = startPhase;
        pending = 0.0f;
        rising = startPhase <= 0.5f;
    }
    /** One step at increment inc = frequency / rate; answers the previous sample. */
    float step(float inc) noexcept;
};

/** Band-limited triangle with its turning point at w in (0, 1): rising slope 1/w, falling
    slope 1/(1 - w); output one sample late, -1..1. */
struct BlampSlopedTriangle
{
    float phase = 0.0f;
    float pending = 0.0f;
    bool rising = true;

    void start(float startPhase, float w) noexcept
    {
        phase = startPhase;
        pending = 0.0f;
        rising = startPhase < w;
    }
    float step(float inc, float w) noexcept;
};

} // namespace Olvex::J5M

// The model records need the shared tables and triangle cores above, so they come in here.
#include "dsp/synths/modernanalog/OscModelFormant.h"
#include "dsp/synths/modernanalog/OscModelPoly.h"
#include "dsp/synths/modernanalog/OscModelThreeOpFm.h"
#include "dsp/synths/modernanalog/OscModelTunedNoise.h"
#include "dsp/synths/modernanalog/OscModelWaveshaper.h"
// The model records, which use the triangle cores above.
#include "dsp/synths/modernanalog/OscModelAdditive.h"
#include "dsp/synths/modernanalog/OscModelElectric.h"
#include "dsp/synths/modernanalog/OscModelFeedback.h"
#include "dsp/synths/modernanalog/OscModelOrgan.h"
#include "dsp/synths/modernanalog/OscModelPhysical.h"

namespace Olvex::J5M
{
/** The oscillator models of a ModernAnalogV2 oscillator (its waveform list items 9..19 as model
    0..10), each with its own state record, one bank per voice oscillator. Each model keeps its
    own state and render routine in its OscModel files; the bank selects, starts and feeds them. */
class OscillatorModelBank
{
public:
    static constexpr int modelCount = 11;

    /** The per-sample routine of a model: (bank, frequency Hz, left*, right*) -> mono sample. */
    using RenderRoutine = float (*)(OscillatorModelBank&, float, float*, float*) noexcept;

    /** Selects a model (0..10) and starts it at the oscillator rate (Hz, oversampling included)
        and start phase (0..1). An index above 10 is stored and changes nothing else. */
    void start(int newModel, float rate, float startPhase) noexcept;
    /** New model parameters p1..p6 (0..1) and the note frequency p7 (Hz); reset makes smoothed
        values jump. Does nothing while the index is above 10. */
    void setControls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept;
    /** One sample of the selected model at 1..20000 Hz; stereo models also write left and right. */
    float render(float frequencyHz, float* left, float* right) noexcept
    {
        return renderRoutine(*this, frequencyHz, left, right);
    }

    [[nodiscard]] int getModel() const noexcept { return model; }
    [[nodiscard]] RenderRoutine getRenderRoutine() const noexcept { return renderRoutine; }
    [[nodiscard]] float getRate() const noexcept { return rate; }

    [[nodiscard]] PhysicalOscModel& physicalModel() noexcept { return physical; }
    [[nodiscard]] ElectricOscModel& electricModel() noexcept { return electric; }
    [[nodiscard]] FeedbackOscModel& feedbackModel() noexcept { return feedback; }
    [[nodiscard]] AdditiveOscModel& additiveModel() noexcept { return additive; }
    [[nodiscard]] OrganOscModel& organModel() noexcept { return organ; }

    /** Per-model state the shell keeps (control countdown, period, control values); what a model
        keeps of its own is in its model record below. */
    struct Record
    {
        std::int32_t countdown = 1;
        std::int32_t period = 4;
        float controls[7] = {};
    };
    /** The record of model m (0..10). The Poly-Saw and Poly-Square models share one. */
    [[nodiscard]] Record& record(int m) noexcept;

    // Model records ----
    [[nodiscard]] WaveshaperOscModel& waveshaperModel() noexcept { return waveshaper; }
    [[nodiscard]] ThreeOpFmOscModel& threeOpFmModel() noexcept { return threeOpFm; }
    [[nodiscard]] FormantOscModel& formantModel() noexcept { return formant; }
    /** Shared by Poly-Saw (model 3) and Poly-Square (model 4). */
    [[nodiscard]] PolyOscModel& polyModel() noexcept { return poly; }
    [[nodiscard]] TunedNoiseOscModel& tunedNoiseModel() noexcept { return tunedNoise; }

private:
    static float renderSilence(OscillatorModelBank&, float, float*, float*) noexcept { return 0.0f; }
    static const RenderRoutine renderRoutines[modelCount];

    std::int32_t model = 0;
    float rate = 48000.0f;
    RenderRoutine renderRoutine = &renderSilence;
    /** Records in the order Physical, 3 OP FM, Formant, Poly (shared), Waveshaper, Electric,
        Feedback, Additive, Organ, Tuned Noise. */
    Record records[10];
    Record* table[10] = {};
    WaveshaperOscModel waveshaper;
    ThreeOpFmOscModel threeOpFm;
    FormantOscModel formant;
    PolyOscModel poly;
    TunedNoiseOscModel tunedNoise;
    PhysicalOscModel physical;
    ElectricOscModel electric;
    FeedbackOscModel feedback;
    AdditiveOscModel additive;
    OrganOscModel organ;
};
} // namespace Olvex::J5M
