#include "dsp/blocks/filters/SallenKeyFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sallenKeyFilterTest
{
using Olvex::J5M::SallenKeyFilter;

double sineGain(int output, float G, float resonance, double f)
{
    SallenKeyFilter sk;
    sk.init(48000.0f);
    sk.setCutoff(G, resonance);
    double in = 0.0, out = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const float x = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * f * i));
        const float y = sk.process(x)[output];
        if (i >= 24000)
            in += static_cast<double>(x) * x, out += static_cast<double>(y) * y;
    }
    return 20.0 * std::log10(std::sqrt(out / in));
}

TEST(SallenKeyFilter, ResponsesByOutput)
{
    const struct
    {
        int output;
        float G, resonance;
        double f, dB, tolerance;
        const char* what;
    } cases[] = {
        {SallenKeyFilter::lowpass12, 0.02f, 0.0f, 0.001, 0.0, 0.5, "low-pass passes the pass band"},
        {SallenKeyFilter::lowpass12, 0.01f, 0.0f, 0.1, -40.0, 6.0, "12 dB per octave: a decade above is near -40 dB"},
        {SallenKeyFilter::highpass6, 0.02f, 0.0f, 0.2, 0.0, 1.0, "high-pass passes high frequencies"},
        {SallenKeyFilter::highpass6, 0.02f, 0.0f, 0.0005, -30.0, 12.0, "and falls far below its cutoff"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(sineGain(c.output, c.G, c.resonance, c.f), c.dB, c.tolerance) << c.what;
    EXPECT_GT(sineGain(SallenKeyFilter::lowpass12, 0.02f, 0.9f, 0.02),
              sineGain(SallenKeyFilter::lowpass12, 0.02f, 0.0f, 0.02) + 6.0)
        << "resonance lifts the cutoff";
}

TEST(SallenKeyFilter, LimitsAndStates)
{
    SallenKeyFilter sk;
    sk.init(48000.0f);
    for (float G : {0.7f, 5.0f, -1.0f, NAN})
    {
        sk.setCutoff(G, 2.0f);
        for (int i = 0; i < 2000; ++i)
        {
            const float* y = sk.process(i % 50 == 0 ? 1.0f : 0.0f);
            ASSERT_TRUE(std::isfinite(y[SallenKeyFilter::lowpass12]) && std::isfinite(y[SallenKeyFilter::highpass6]))
                << "G " << G << " sample " << i;
        }
    }
    sk.setCutoff(0.7f, 0.0f);
    EXPECT_EQ(sk.core.cutoff, Olvex::J5M::maxDesignRatio);
    sk.setCutoff(0.01f, 0.5f);
    sk.setState(0.3f);
    for (const auto* s : {&sk.core.lp1, &sk.core.lp2, &sk.core.fbHp, &sk.core.hp1, &sk.core.hp2, &sk.core.fbLp})
        EXPECT_EQ(s->state, 0.3f);
    sk.init(48000.0f);
    EXPECT_EQ(sk.process(0.0f)[SallenKeyFilter::lowpass12], 0.0f) << "init clears every stage";
}
} // namespace sallenKeyFilterTest
