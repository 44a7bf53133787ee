#include "engine/oscillators/PerihelonKernels.h"

namespace Znt::Osc::Perihelon
{
float feedbackCoefficient(float stepRate, float k) noexcept
{
    const float t = stepRate / 44100.0f;
    const float F = 1.0f / t;
    const float A = (t - 1.0f) * (F * F);
    const float C = -4.0f * F + 8.0f / (t + 1.0f) - 2.0f * A;
    return ((C * k + A) * k + F) * k;
}

ShapeLevels shapeLevelsFromParameters(float square, float saw, float triangle, float sine, float negSaw) noexcept
{
    return {square, negSaw > 0.5f ? saw : -saw, 2.0f * triangle, sine};
}

namespace
{
template <class Shape>
void renderDisplay(float* buffer, int numPoints, int numCycles, const ShapeLevels& levels, float sampleRate) noexcept
{
    const float c = 2.0f * static_cast<float>(numCycles) / static_cast<float>(numPoints);
    OscState osc;
    osc.noteOn();
    osc.sawIncrement = osc.squareIncrement = c < 0.5f ? c : 0.5f;
    osc.sineIncrement = 0.5f * c < 0.5f ? 0.5f * c : 0.5f;
    const float feedback = feedbackCoefficient(sampleRate, displayFeedbackConstant);
    float triangle = 0.0f;
    float sineOutput = 0.0f;
    // the first pass settles the feedback and the triangle integrator
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < numPoints; ++i)
        {
            const float y = stepOscillatorWith<Shape>(osc, triangle, sineOutput, 0.0f, 0.0f, feedback, levels.square,
                                                      levels.saw, levels.triangle, levels.sine);
            if (pass == 1)
                buffer[i] = y;
        }
}
} // namespace

void renderDisplayWaveform(float* buffer, int numPoints, int numCycles, const ShapeLevels& levels, bool highQuality,
                           float sampleRate) noexcept
{
    if (numPoints <= 0 || buffer == nullptr)
        return;
    if (highQuality)
        renderDisplay<HighQualityShape>(buffer, numPoints, numCycles, levels, sampleRate);
    else
        renderDisplay<StandardShape>(buffer, numPoints, numCycles, levels, sampleRate);
}
} // namespace Znt::Osc::Perihelon
