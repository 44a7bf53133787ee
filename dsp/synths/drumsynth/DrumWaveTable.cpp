#include "dsp/synths/drumsynth/DrumWaveTable.h"

#include "dsp/synths/drumsynth/DrumMath.h"

namespace Olvex::J5M
{
namespace
{
// Sine terms of the skewed sine (no cosine terms).
constexpr float skewTerms[20] = {-0.998487f, -0.012773f, 0.002363f, 0.001905f, 0.001190f, 0.000756f, 0.000502f,
                                 0.000347f, 0.000249f, 0.000185f, 0.000140f, 0.000109f, 0.000086f, 0.000069f,
                                 0.000057f, 0.000047f, 0.000039f, 0.000033f, 0.000028f, 0.000024f};

DrumWaveTable buildSkewed()
{
    DrumWaveTable t{};
    for (int i = 0; i < DrumWaveTable::size; ++i)
    {
        double v = 0.0;
        for (int k = 0; k < 20; ++k)
        {
            // Reduce k i first so the angle stays small and exact in float.
            const int r = ((k + 1) * i) % DrumWaveTable::size;
            v += skewTerms[k] * sincosPair(6.2831853f * static_cast<float>(r) / DrumWaveTable::size).sin;
        }
        t.values[i] = static_cast<float>(v);
    }
    return t;
}
} // namespace

const DrumWaveTable& DrumWaveTable::skewedSine()
{
    static const DrumWaveTable table = buildSkewed();
    return table;
}

const DrumWaveTable& DrumWaveTable::cubedSine()
{
    static const DrumWaveTable table = [] {
        DrumWaveTable t = skewedSine();
        for (float& v : t.values)
            v = v * v * v;
        return t;
    }();
    return table;
}
} // namespace Olvex::J5M
