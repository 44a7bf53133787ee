// Impulse responses of every network against a stored reference rendered by the same code
// (energy per channel in the first and second quarter second at 32 kHz, default settings), so
// any change to a network's sound shows up here. After an intended change, update the table.

#include "dsp/blocks/reverb/ReverbImpulse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <string>

namespace RI = Olvex::J5M::ReverbImpulse;

namespace
{
struct Reference
{
    const char* network;
    int channel;
    double early; ///< energy of samples 0 .. 7999
    double late;  ///< energy of samples 8000 .. 15999
};

const Reference references[] = {
#include "ReverbImpulseReference.inc"
};
} // namespace

TEST(ReverbImpulse, EveryNetworkMatchesItsStoredResponse)
{
    for (const RI::Network& n : RI::networks())
    {
        RI::Response r;
        std::string error;
        ASSERT_TRUE(RI::render(n.name, 32000.0f, 0.5f, {}, r, error)) << n.name << ": " << error;
        const int expectedChannels = std::string(n.name).rfind("surround", 0) == 0 ? 5 : 2;
        ASSERT_EQ(static_cast<int>(r.channels.size()), expectedChannels) << n.name;
        for (int c = 0; c < expectedChannels; ++c)
        {
            const auto& x = r.channels[static_cast<std::size_t>(c)];
            ASSERT_EQ(x.size(), 16000u);
            double early = 0.0, late = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(x[i])) << n.name << " channel " << c << " sample " << i;
                (i < 8000 ? early : late) += static_cast<double>(x[i]) * x[i];
            }
            const Reference* ref = nullptr;
            for (const Reference& candidate : references)
                if (candidate.network == std::string(n.name) && candidate.channel == c)
                    ref = &candidate;
            ASSERT_NE(ref, nullptr) << "no reference for {\"" << n.name << "\", " << c << ", " << std::setprecision(9) << early
                                    << ", " << late << "},";
            EXPECT_NEAR(early, ref->early, 1e-5 * ref->early + 1e-12) << n.name << " channel " << c;
            EXPECT_NEAR(late, ref->late, 1e-5 * ref->late + 1e-12) << n.name << " channel " << c;
        }
    }
}

TEST(ReverbImpulse, RejectsUnknownNamesAndBadSettings)
{
    RI::Response r;
    std::string error;
    EXPECT_FALSE(RI::render("cathedral", 48000.0f, 1.0f, {}, r, error));
    EXPECT_NE(error.find("cathedral"), std::string::npos);
    EXPECT_FALSE(RI::render("reverb", 48000.0f, 1.0f, {{"colour", 0.5f}}, r, error));
    EXPECT_NE(error.find("colour"), std::string::npos);
    EXPECT_FALSE(RI::render("reverb", 10.0f, 1.0f, {}, r, error));
    EXPECT_FALSE(RI::render("reverb", 48000.0f, 0.0f, {}, r, error));
    EXPECT_FALSE(RI::render("modulated", 48000.0f, 1.0f, {{"modrate", 0.0f}}, r, error)) << "rate 0 is rejected";
    EXPECT_FALSE(RI::render("householder", 48000.0f, 1.0f, {{"a", 0.0f}}, r, error)) << "length 0 is rejected";
    EXPECT_FALSE(RI::render("early", 48000.0f, 1.0f, {{"type", NAN}}, r, error));
    // Out-of-range controls are limited, not refused.
    EXPECT_TRUE(RI::render("reverb", 48000.0f, 0.2f, {{"size", 9.0f}, {"time", -3.0f}}, r, error)) << error;
}
