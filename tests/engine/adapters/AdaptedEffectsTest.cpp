// The adapted effects one by one: each line of the adapters' table wraps the class its row
// names, parameter counts and names as the effects declare them, value types that follow
// another parameter, and a parameter that must never write a file. Cases for rows whose effect
// class is not built yet are reported pending and join as soon as the row is registered.

#include "engine/adapters/AdaptedEffects.h"
#include "engine/adapters/AdapterModules.h"
#include "engine/registry/ModuleRegistration.h"
#include "tests/engine/adapters/AdapterFixture.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace V3Test::Adapters
{
namespace
{
std::string demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

template <typename... Lines>
std::vector<std::pair<std::size_t, std::string>> lineClasses(Znt::J5AdaptedList<Lines...>)
{
    return {{Lines::row - 1, demangled(typeid(typename Lines::Effect))}...};
}

struct AdaptedFixture : AdapterFixture
{
    void SetUp() override
    {
        AdapterFixture::SetUp();
        Znt::registerAllModules();
    }
    /** The module of id, placed at level 1; null (and the id noted pending) when the id is not
        registered yet. */
    Znt::ZntEffect* module(const std::string& id)
    {
        if (Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find(id) == nullptr)
        {
            pending.push_back(id);
            return nullptr;
        }
        auto* fx = make<Znt::ZntEffect>(id);
        EXPECT_NE(fx, nullptr) << id << " registered but not created";
        return fx;
    }
    /** Sets a module parameter and lets it reach the effect (one span). */
    void deliver(Znt::ZntEffect* fx, int index, float value)
    {
        fx->setParameterValue(index, value);
        StereoBuffer buffer(128);
        renderSpan(fx, buffer.channels(), 0, 128);
    }
    void TearDown() override
    {
        if (!pending.empty())
        {
            std::string list;
            for (const std::string& id : pending)
                list += " " + id;
            std::cout << "[ adapters ] cases pending (effect class not built yet):" << list << "\n";
        }
        AdapterFixture::TearDown();
    }
    std::vector<std::string> pending;
};
} // namespace

TEST_F(AdaptedFixture, EachLineWrapsTheClassItsRowNames)
{
    for (const auto& [row, name] : lineClasses(Znt::J5AdaptedEffects{}))
    {
        const std::string id(Znt::j5EffectTable[row].id);
        EXPECT_EQ(name, "Olvex::J5M::" + std::string(Znt::j5EffectTable[row].className)) << "row " << row + 1;
        Znt::ZntEffect* fx = module(id);
        ASSERT_NE(fx, nullptr) << id;
        EXPECT_EQ(fx->getTypeId(), id);
    }
}

TEST_F(AdaptedFixture, ParameterCountsAndNames)
{
    struct Case
    {
        const char* id;
        int count;                 ///< module parameters
        std::vector<std::pair<int, const char*>> names; ///< module index, name
    };
    const Case cases[] = {
        {"@J5SavorineMKII", 69, {}},
        {"@J5Zestor", 7, {{4, "unused"}, {5, "Low"}, {6, "High"}}},
        {"@J5StereoReverbSimplified", 11, {{5, "Low Cut"}, {6, "Time"}, {7, "High Cut"}, {8, "Mix"}, {9, "Mode"}, {10, "Setup"}}},
        {"@J5MultiTapDelay", 34, {{33, "Preset"}}},
        {"@J5ProfiledDistortion", 77, {{76, "DistWriteAction"}}},
        {"@J5AmpSimulator", 28, {}},
        {"@J5Compressor", 17, {}},
        {"@J5RotarySpeaker", 17, {}},
        {"@J5AnimatedReverb", 56, {}},
        {"@J5ModReverb", 23, {}},
        {"@J5Decimator", 22, {{13, "LFO Sync"}, {14, "LFO Rate"}}},
        {"@J5Delay", 14, {}},
        {"@J5DimensionChorus", 11, {}},
        {"@J5PitchShift", 6, {}},
        {"@J5PitchShifter", 8, {}},
        {"@J5SafetyLimiter", 7, {}},
        {"@J5Phaser", 15, {{5, "Sync"}, {6, "Rate"}}},
        {"@J5DeEsser", 9, {}},
        {"@J5DiffuserDelay", 10, {}},
        {"@J5DiffusorDelayMKII", 14, {}},
        {"@J5TalkBox", 16, {{5, "Vowel"}}},
        {"@J5TapeDelay", 39, {{5, "Sync"}, {38, "Preset"}}},
        {"@J5ThreeBandEQ", 14, {{5, "Low Gain"}}},
        {"@J5Transient", 16, {{5, "Attack"}}},
        {"@J5TubeDrive", 9, {{5, "Drive"}}},
        {"@J5GlowvaneDelay", 12, {}},
        {"@J5VintageChorus", 9, {}},
        {"@J5VintageFilter", 16, {{13, "LFO Rate"}, {14, "LFO Sync"}}},
        {"@J5VintageFlanger", 10, {}},
        {"@J5VintagePhaser", 12, {}},
        {"@J5VintageTremolo", 11, {}},
        {"@J5Vinyl", 16, {}},
        {"@J5VinylNoise", 19, {}},
        {"@J5VocalDoubler", 12, {}},
        {"@J5VocalHarmonizer", 51, {}},
        {"@J5Vocoder", 20, {}},
        {"@J5VolumeMods", 15, {}},
        {"@J5FilterTapDelay", 83, {}},
        {"@J5GrainCloud", -1, {{5, "Sync"}, {15, "Sync"}}}, // two rows share a label
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        Znt::ZntEffect* fx = module(c.id);
        if (fx == nullptr)
            continue;
        if (c.count >= 0)
        {
            EXPECT_EQ(fx->getNumParameters(), c.count);
        }
        for (const auto& [index, name] : c.names)
            EXPECT_EQ(fx->getParameterName(index), name) << "parameter " << index;
        for (int i = 5; i < fx->getNumParameters(); ++i)
            EXPECT_NE(fx->getParameterName(i), "???") << "parameter " << i << " has no row";
        EXPECT_EQ(fx->getParameterName(fx->getNumParameters()), "???") << "an index past the count";
    }
}

TEST_F(AdaptedFixture, NoModuleExceedsTheParameterStorageAndTheLargestIsKnown)
{
    int largest = 0;
    std::string largestId;
    for (std::size_t row : Znt::adaptedEffectRows())
    {
        const std::string id(Znt::j5EffectTable[row].id);
        Znt::ZntEffect* fx = module(id);
        ASSERT_NE(fx, nullptr) << id;
        EXPECT_LE(fx->getNumParameters(), Tolvane::InternalPlugin::maxParameters) << id;
        if (fx->getNumParameters() > largest)
        {
            largest = fx->getNumParameters();
            largestId = id;
        }
    }
    // The largest of all 77 is FilterTapDelay (78 effect parameters); until it is built, the
    // README names ProfiledDistortion.
    const bool tapDelayBuilt = Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find("@J5FilterTapDelay") != nullptr;
    EXPECT_EQ(largestId, tapDelayBuilt ? "@J5FilterTapDelay" : "@J5ProfiledDistortion");
    EXPECT_EQ(largest, tapDelayBuilt ? 83 : 77);
}

TEST_F(AdaptedFixture, ValueTypesFollowTheirSwitch)
{
    struct Case
    {
        const char* id;
        int switched; ///< module index whose value type changes
        int follows;  ///< module index of the switch
        float off, on;
    };
    const Case cases[] = {
        {"@J5Delay", 7, 6, 0.0f, 1.0f},
        {"@J5Decimator", 14, 13, 0.0f, 1.0f},
        {"@J5DynamicDelay", 7, 6, 0.0f, 1.0f},
        {"@J5Flanger", 7, 6, 0.0f, 1.0f},
        {"@J5DiffusorDelayMKII", 6, 10, 0.0f, 1.0f},
        {"@J5FilterTapDelay", 6, 5, 0.0f, 1.0f},
        {"@J5FilterTapDelay", 8, 5, 0.0f, 1.0f},
        {"@J5FuzzWah", 21, 20, 0.0f, 1.0f},
        {"@J5AnimatedReverb", 22, 25, 0.0f, 1.0f},
        {"@J5AnimatedReverb", 31, 32, 0.0f, 1.0f},
        {"@J5AnimatedReverb", 44, 45, 0.0f, 1.0f},
        {"@J5Phaser", 6, 5, 0.0f, 1.0f},
        {"@J5VintageFilter", 13, 14, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " parameter " + std::to_string(c.switched));
        Znt::ZntEffect* fx = module(c.id);
        if (fx == nullptr)
            continue;
        struct Seen
        {
            std::string text;
            int steps;
            std::pair<float, float> range;
        };
        auto look = [&](float switchValue) {
            deliver(fx, c.follows, switchValue);
            return Seen{fx->parameterValueToText(c.switched, 0.5f), fx->getParameterType(c.switched),
                        fx->getParameterRange(c.switched)};
        };
        const Seen off = look(c.off);
        const Seen on = look(c.on);
        const Seen offAgain = look(c.off);
        EXPECT_NE(off.text, on.text);
        EXPECT_TRUE(off.steps != on.steps || off.range != on.range) << "steps " << off.steps << " vs " << on.steps;
        EXPECT_EQ(offAgain.text, off.text) << "switching back restores the first type";
        EXPECT_EQ(offAgain.steps, off.steps);
    }
}

TEST_F(AdaptedFixture, UnparsableTextKeepsTheValueOrGivesOffForASwitch)
{
    struct Case
    {
        const char* id;
        int index;
        float current;
        float expected;
        const char* what;
    };
    const Case cases[] = {
        {"@J5Compressor", 5, 0.3f, 0.3f, "a float type keeps the value"},
        {"@J5Phaser", 11, 0.6667f, 0.6667f, "a list keeps the value"},
        {"@J5Phaser", 5, 1.0f, 0.0f, "an on/off type gives off"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Znt::ZntEffect* fx = module(c.id);
        if (fx == nullptr)
            continue;
        fx->setParameterValue(c.index, c.current);
        EXPECT_FLOAT_EQ(fx->textToParameterValue(c.index, "?#%"), c.expected);
    }
}

TEST_F(AdaptedFixture, TheDistortionsWriteActionWritesNoFile)
{
    Znt::ZntEffect* fx = module("@J5ProfiledDistortion");
    ASSERT_NE(fx, nullptr);
    const std::filesystem::path folder =
        V3Test::testTemp() / ("v3-adapted-write-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    StereoBuffer buffer(128, 0.25f);
    for (float value : {0.0f, 1.0f, 1.0f, 0.0f, 1.0f})
    {
        fx->setParameterValue(76, value);
        renderSpan(fx, buffer.channels(), 0, 128);
    }
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a file was written by a parameter";
    EXPECT_EQ(fx->getParameterValue(76), 1.0f) << "the value is stored all the same";
    std::filesystem::remove_all(folder);
}
} // namespace V3Test::Adapters

namespace V3Test::Adapters
{
// A rate change prepares the effect again: what still rang in it from the last sound stops. Two
// modules hear the same sound; one is given 48000 Hz, and then both hear silence.
TEST_F(AdaptedFixture, ARateChangeStopsWhatStillRings)
{
    for (std::size_t row : Znt::adaptedEffectRows())
    {
        const std::string id(Znt::j5EffectTable[row].id);
        SCOPED_TRACE(id);
        Znt::ZntEffect* prepared = module(id);
        Znt::ZntEffect* ringing = module(id);
        ASSERT_NE(prepared, nullptr);
        ASSERT_NE(ringing, nullptr);
        StereoBuffer a(128), b(128);
        for (int span = 0; span < 40; ++span)
        {
            for (int i = 0; i < 128; ++i)
                a.left[static_cast<std::size_t>(i)] = a.right[static_cast<std::size_t>(i)] = b.left[static_cast<std::size_t>(i)] =
                    b.right[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.07f * float(span * 128 + i));
            renderSpan(prepared, a.channels(), 0, 128);
            renderSpan(ringing, b.channels(), 0, 128);
        }
        prepared->sampleRateChanged(48000.0f);
        double tailPrepared = 0.0, tailRinging = 0.0;
        for (int span = 0; span < 8; ++span)
        {
            std::fill(a.left.begin(), a.left.end(), 0.0f);
            std::fill(a.right.begin(), a.right.end(), 0.0f);
            std::fill(b.left.begin(), b.left.end(), 0.0f);
            std::fill(b.right.begin(), b.right.end(), 0.0f);
            renderSpan(prepared, a.channels(), 0, 128);
            renderSpan(ringing, b.channels(), 0, 128);
            for (int i = 0; i < 128; ++i)
            {
                tailPrepared += double(a.left[static_cast<std::size_t>(i)]) * a.left[static_cast<std::size_t>(i)];
                tailRinging += double(b.left[static_cast<std::size_t>(i)]) * b.left[static_cast<std::size_t>(i)];
            }
        }
        EXPECT_LE(tailPrepared, 0.1 * tailRinging + 1e-12) << "the tail went on after the re-prepare";
    }
}
} // namespace V3Test::Adapters

namespace V3Test::Adapters
{
// TapeDelay is built with its flag set: its four tap mixes keep their decibel value type.
TEST_F(AdaptedFixture, TheTapeDelaysTapMixesKeepTheirDecibelType)
{
    Znt::ZntEffect* fx = module("@J5TapeDelay");
    if (fx == nullptr)
        return;
    int found = 0;
    for (int i = 5; i < fx->getNumParameters(); ++i)
    {
        const std::string name = fx->getParameterName(i);
        if (name.size() == 9 && name.rfind("Tap ", 0) == 0 && name.substr(5) == " Mix")
        {
            ++found;
            const std::string text = fx->parameterValueToText(i, 0.5f);
            EXPECT_EQ(text.substr(text.size() >= 2 ? text.size() - 2 : 0), "dB") << name << ": " << text;
        }
    }
    EXPECT_EQ(found, 4);
}
} // namespace V3Test::Adapters

namespace V3Test::Adapters
{
// The amp simulator's effect needs 32-byte alignment: its module starts on such a boundary (the
// aligned allocation, released aligned through the module base when the fixture destroys it).
TEST_F(AdaptedFixture, TheAmpSimulatorModuleIsAlignedTo32Bytes)
{
    Znt::ZntEffect* fx = module("@J5AmpSimulator");
    if (fx == nullptr)
        return;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(dynamic_cast<void*>(fx)) % 32u, 0u);
}
} // namespace V3Test::Adapters
