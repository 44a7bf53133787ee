// A host tempo change reaches every adapted effect; only those with a tempo-synced rate of their
// own sound different for it. Two modules built at 120 BPM are moved to 60 and to 180 BPM and
// render the same input.

#include "engine/modules/J5EffectRows.h"
#include "engine/registry/ModuleRegistration.h"
#include "tests/engine/adapters/AdapterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace V3Test::Adapters
{
namespace
{
struct AdaptedTempo : HostedAdapterFixture
{
    void SetUp() override
    {
        HostedAdapterFixture::SetUp();
        Znt::registerAllModules();
    }

    /** 2 s of a 220 Hz sine through a new module of id, set up at 120 BPM and then played at
        bpm (left channel). Empty when id is not registered yet. */
    std::vector<float> renderAt(const std::string& id, const std::vector<std::pair<int, float>>& values, float bpm)
    {
        host.plugin.updateTempo(120.0f);
        if (Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find(id) == nullptr)
            return {};
        auto* fx = make<Znt::ZntEffect>(id);
        if (fx == nullptr)
            return {};
        for (const auto& [index, value] : values)
            fx->setParameterValue(index, value);
        host.plugin.updateTempo(bpm);
        std::vector<float> out;
        StereoBuffer buffer(128);
        for (int span = 0; span < 690; ++span)
        {
            for (int i = 0; i < 128; ++i)
                buffer.left[static_cast<std::size_t>(i)] = buffer.right[static_cast<std::size_t>(i)] =
                    0.5f * std::sin(2.0f * 3.14159265f * 220.0f * float(span * 128 + i) / 44100.0f);
            renderSpan(fx, buffer.channels(), 0, 128);
            host.plugin.clearTempoChanged();
            out.insert(out.end(), buffer.left.begin(), buffer.left.end());
        }
        return out;
    }
};
} // namespace

TEST_F(AdaptedTempo, OnlyEffectsWithASyncedRateOfTheirOwnFollowTheHostTempo)
{
    struct Case
    {
        const char* id;
        std::vector<std::pair<int, float>> values; ///< module parameters set first
        bool follows;
    };
    const Case cases[] = {
        {"@J5Phaser", {{5, 1.0f}}, true},                       // "Sync" on
        {"@J5Flanger", {{6, 1.0f}}, true},                      // "Sync" on
        {"@J5Decimator", {{13, 1.0f}, {16, 1.0f}, {9, 0.5f}}, true}, // "LFO Sync" on, "LFO Depth" +100 %, rate mid-way
        {"@J5FuzzWah", {{22, 1.0f}}, true},                     // LFO mode, "Depth" +100 %
        {"@J5VintageFilter", {{14, 1.0f}, {12, 1.0f}}, true},   // "LFO Sync" on, "LFO Depth" 100 %
        {"@J5Phaser", {}, false},                               // free-running rate
        {"@J5Chorus", {}, false},
        {"@J5Compressor", {}, false},
        {"@J5MultiTapDelay", {}, true},
        {"@J5Pumper", {}, true},
        {"@J5Stutter", {}, true},
    };
    std::string pendingIds;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        const std::vector<float> slow = renderAt(c.id, c.values, 60.0f);
        const std::vector<float> fast = renderAt(c.id, c.values, 180.0f);
        if (slow.empty())
        {
            pendingIds += std::string(" ") + c.id;
            continue;
        }
        ASSERT_EQ(slow.size(), fast.size());
        double difference = 0.0;
        for (std::size_t i = 0; i < slow.size(); ++i)
            difference += std::fabs(double(slow[i]) - fast[i]);
        difference /= double(slow.size());
        if (c.follows)
        {
            EXPECT_GT(difference, 1e-3) << "the tempo did not reach the effect";
        }
        else
        {
            EXPECT_LT(difference, 1e-7) << "an effect without a synced rate changed with the tempo";
        }
    }
    if (!pendingIds.empty())
        std::cout << "[ adapters ] tempo cases pending (effect class not built yet):" << pendingIds << "\n";
}
} // namespace V3Test::Adapters
