#pragma once

#include <cmath>

/** Signal building blocks of the Perihelon oscillator: one oscillator is square, saw, triangle and
    sine shapes derived from three phases, the square and saw phases bent by low-passed self-feedback.
    Phases run over [−1, 1] (one waveform cycle is a phase travel of 2); all arithmetic is 32-bit
    float with no table and no transcendental function per step. */
namespace Znt::Osc::Perihelon
{
/** State of one oscillator. */
struct OscState
{
    float sawIncrement = 0.0f;   ///< phase travel of the saw phase per step (0..0.5)
    float sawFeedback = 0.0f;    ///< low-passed saw output fed back into the saw phase
    float sawPhase = -1.0f;
    float squareIncrement = 0.0f; ///< phase travel of the square phase per step, equal to sawIncrement
    float squareFeedback = 0.0f;  ///< low-passed negative square of the square output, fed back
    float squarePhase = -1.0f;
    float sineIncrement = 0.0f;   ///< phase travel of the sine phase per step (half the others)
    float sinePhase = -1.0f;

    /** The note-on state: phases −1, feedback 0; increments are kept. */
    void noteOn() noexcept
    {
        sawPhase = squarePhase = sinePhase = -1.0f;
        sawFeedback = squareFeedback = 0.0f;
    }
};

/** Sets the increments for a step from the oscillator's increment i (phase travel per step, where
    2 is one cycle of the square and saw): square and saw take min(i, 0.5), the sine min(i / 2, 0.5). */
inline void setOscillatorIncrement(OscState& s, float i) noexcept
{
    const float capped = i < 0.5f ? i : 0.5f;
    const float half = 0.5f * i;
    s.sawIncrement = capped;
    s.squareIncrement = capped;
    s.sineIncrement = half < 0.5f ? half : 0.5f;
}

/** Folds a phase into [−1, 1] by steps of 2. Values far outside (only reachable through extreme
    modulation) are folded in one step, and a non-finite phase restarts at 0, so a step always ends. */
[[nodiscard]] inline float wrapPhase(float x) noexcept
{
    if (!(std::fabs(x) <= 64.0f))
    {
        if (!std::isfinite(x))
            return 0.0f;
        x -= 2.0f * std::floor((x + 1.0f) * 0.5f);
    }
    while (x > 1.0f)
        x -= 2.0f;
    while (x < -1.0f)
        x += 2.0f;
    return x;
}

/** 3√3/2 as a float: scales the cubic shape's peaks to ±1. */
inline constexpr float shapeScale = 2.598076105117798f;

/** Standard shape P(m) = (1 − m²) × m × K: a smooth odd cubic peaking at ±1 at m = ±1/√3. */
struct StandardShape
{
    static float apply(float m) noexcept { return (1.0f - m * m) * m * shapeScale; }
};

/** High-quality shape P(m) = ((0.5 m² − 1.5) m³ + m) × K: half the slope of the standard shape at
    the phase ends (−K against −2K at ±1), so the wrap adds fewer harmonics; peaks at about ±0.853
    (m ≈ ±0.5096). */
struct HighQualityShape
{
    static float apply(float m) noexcept
    {
        const float m2 = m * m;
        return ((0.5f * m2 - 1.5f) * (m2 * m) + m) * shapeScale;
    }
};

/** Which shapes of an oscillator a step computes. A shape left out keeps its phase and feedback
    where they are and gives 0; the triangle follows the square. */
struct ShapeUse
{
    bool sine = true;
    bool square = true;
    bool saw = true;
};

/** One step of one oscillator with the shape Shape.
    @param s          the oscillator
    @param triangle   the triangle integrator (caller-owned)
    @param sineOutput receives this step's sine value
    @param p          phase modulation added to every shaped phase
    @param q          frequency modulation added to every phase increment
    @param c          feedback coefficient (feedbackCoefficient)
    @param squareLevel, sawLevel, triangleLevel, sineLevel  mix of the four shapes
    @return the mixed output */
template <class Shape>
inline float stepOscillatorWith(OscState& s, float& triangle, float& sineOutput, float p, float q, float c,
                                float squareLevel, float sawLevel, float triangleLevel, float sineLevel,
                                ShapeUse use = {}) noexcept
{
    float out = 0.0f;
    float sine = 0.0f;
    if (use.sine)
    {
        s.sinePhase = wrapPhase(s.sinePhase + q + s.sineIncrement);
        sine = Shape::apply(wrapPhase(p + s.sinePhase));
        out += sineLevel * sine;
    }
    sineOutput = sine;

    if (use.square)
    {
        s.squarePhase = wrapPhase(s.squarePhase + q + s.squareIncrement);
        const float square = Shape::apply(wrapPhase(s.squareFeedback + p + s.squarePhase));
        s.squareFeedback = (1.0f - c) * s.squareFeedback - c * (square * square);
        triangle = (1.0f - s.squareIncrement) * triangle + s.squareIncrement * square;
        out += squareLevel * square;
    }

    if (use.saw)
    {
        s.sawPhase = wrapPhase(s.sawPhase + q + s.sawIncrement);
        const float saw = Shape::apply(wrapPhase(p + s.sawFeedback + s.sawPhase));
        s.sawFeedback = (1.0f - c) * s.sawFeedback + c * saw;
        out += sawLevel * saw;
    }

    if (use.square)
        out += triangleLevel * triangle;
    return out;
}

/** One step with the standard shape (see stepOscillatorWith). */
inline float stepOscillator(OscState& s, float& triangle, float& sineOutput, float p, float q, float c,
                            float squareLevel, float sawLevel, float triangleLevel, float sineLevel) noexcept
{
    return stepOscillatorWith<StandardShape>(s, triangle, sineOutput, p, q, c, squareLevel, sawLevel, triangleLevel, sineLevel);
}

/** One step with the high-quality shape (see stepOscillatorWith). */
inline float stepOscillatorHq(OscState& s, float& triangle, float& sineOutput, float p, float q, float c,
                              float squareLevel, float sawLevel, float triangleLevel, float sineLevel) noexcept
{
    return stepOscillatorWith<HighQualityShape>(s, triangle, sineOutput, p, q, c, squareLevel, sawLevel, triangleLevel, sineLevel);
}

/** Feedback constant k of the voice. */
inline constexpr float voiceFeedbackConstant = 0.3742779791355133f;
/** Feedback constant k of the waveform display. */
inline constexpr float displayFeedbackConstant = 0.3140837550163269f;

/** Coefficient of the feedback low-passes at the step rate (Hz) for the constant k: k itself at
    44100 Hz, adjusted so the wave keeps its shape at other rates. Computed once per rate change. */
[[nodiscard]] float feedbackCoefficient(float stepRate, float k) noexcept;

/** Shape levels of one oscillator as the kernel takes them. */
struct ShapeLevels
{
    float square = 0.0f;
    float saw = 0.0f;      ///< signed: negative plays the falling saw
    float triangle = 0.0f; ///< already doubled
    float sine = 0.0f;
};

/** Levels from an oscillator's parameter values (0..1): "SQR Level", "SAW Level", "TRI Level",
    "SIN Level" and "NegSaw" (the saw is played with +level when NegSaw > 0.5, else −level;
    the triangle level is doubled). */
[[nodiscard]] ShapeLevels shapeLevelsFromParameters(float square, float saw, float triangle, float sine, float negSaw) noexcept;

/** Fills buffer with numCycles cycles of one oscillator's wave for a display: from the note-on
    state, numPoints settling steps then numPoints recorded steps, no modulation, the display's
    feedback constant at sampleRate. Nothing happens when numPoints ≤ 0. */
void renderDisplayWaveform(float* buffer, int numPoints, int numCycles, const ShapeLevels& levels, bool highQuality,
                           float sampleRate) noexcept;
} // namespace Znt::Osc::Perihelon
