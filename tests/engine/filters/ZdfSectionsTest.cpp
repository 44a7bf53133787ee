#include "dsp/blocks/filters/TptFilters.h"
#include "dsp/blocks/filters/ZdfSections.h"
#include "engine/darnex/DarnexVA1Filter.h"
#include "engine/darnex/DarnexVASVFilter.h"
#include "engine/filters/dsp/DarnexCores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// The three filter families run one set of section equations: the two-lane cores must give per
// lane exactly what the single-precision sections give, and the double-precision Darnex filters
// the same responses within single precision.

namespace
{
namespace Zdf = Olvex::J5M::Zdf;
using V = Znt::Filter::Darnex2::V;

std::vector<float> noise(int n)
{
    std::vector<float> out(static_cast<std::size_t>(n));
    unsigned s = 7;
    for (float& x : out)
    {
        s = s * 1664525u + 1013904223u;
        x = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 2.0f;
    }
    return out;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

TEST(ZdfSections, LanesRunTheScalarEquationsBitForBit)
{
    const std::vector<float> in = noise(4000);
    const float g = std::tan(3.14159265f * 2000.0f / 48000.0f);
    const float G = g / (1.0f + g);
    const float q = 20.0f, rho = 1.0f / q + g, alpha0 = 1.0f / (1.0f + g / q + g * g);
    const auto clip = [](auto u) { return u - decltype(u)(0.1f) * u * u * u; };

    float z = 0.0f, s1 = 0.0f, s2 = 0.0f;
    V zv, s1v, s2v;
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const float x = in[i], y = -0.5f * in[i];
        const auto one = Zdf::onePole(x, G, z);
        const auto oneV = Zdf::onePole(V(x, y), V(G), zv);
        const auto svf = Zdf::stateVariable(x, g, rho, alpha0, s1, s2, clip);
        const auto svfV = Zdf::stateVariable(V(x, y), V(g), V(rho), V(alpha0), s1v, s2v, clip);
        ASSERT_TRUE(sameBits(oneV.lowpass.lane(0), one.lowpass) && sameBits(oneV.highpass.lane(0), one.highpass)) << "sample " << i;
        ASSERT_TRUE(sameBits(svfV.lowpass.lane(0), svf.lowpass) && sameBits(svfV.bandpass.lane(0), svf.bandpass)
                    && sameBits(svfV.highpass.lane(0), svf.highpass))
            << "sample " << i;
    }
    EXPECT_TRUE(sameBits(s2v.lane(0), s2));
    EXPECT_NE(s2v.lane(1), s2) << "the second lane ran its own signal";
}

TEST(ZdfSections, DoubleAndSinglePrecisionFamiliesGiveOneResponse)
{
    const std::vector<float> in = noise(4000);
    for (const double fc : {50.0, 1000.0, 15000.0})
    {
        Darnex::VA1Filter darnexOnePole;
        darnexOnePole.reset(48000.0);
        Darnex::FilterParameters p;
        p.cutoff = fc;
        darnexOnePole.setParameters(p);
        Olvex::J5M::TptOnePole onePole;
        onePole.init(48000.0f);
        onePole.setCutoff(static_cast<float>(fc));

        // Darnex maps its quality 1..10 itself; 1 is Q 0.707 in both families.
        Darnex::VASVFilter darnexSvf;
        darnexSvf.reset(48000.0);
        darnexSvf.setParameters(p);
        Olvex::J5M::TptStateVariable svf;
        svf.init(48000.0f);
        svf.setParameters(static_cast<float>(fc), 1.0f);

        double worst = 0.0;
        for (float x : in)
        {
            onePole.process(x);
            svf.process(x);
            const auto& a = darnexOnePole.processSample(x);
            const auto& b = darnexSvf.processSample(x);
            for (int slot : {0, 4, 12, 14})
                worst = std::max(worst, std::abs(a[slot] - onePole.outputs[slot]));
            for (int slot : {1, 5, 8, 10, 15})
                worst = std::max(worst, std::abs(b[slot] - svf.outputs[slot]));
        }
        EXPECT_LT(worst, 1e-4) << fc << " Hz";
    }
}
