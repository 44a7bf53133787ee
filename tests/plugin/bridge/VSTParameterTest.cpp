// The engine's parameters as host parameters.
#include "plugin/bridge/VSTParameter.h"
#include "plugin/bridge/ZNTVSTPluginFormat.h"
#include "platform/vst2/EngineQueries.h"

#include <gtest/gtest.h>

#include "tests/plugin/bridge/RecordingEngine.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace BridgeTest;
using juce::ZNTVSTPluginFormat;
using juce::ZNTVSTPluginInstance;

namespace
{
std::unique_ptr<ZNTVSTPluginInstance> create()
{
    return ZNTVSTPluginFormat::createInstanceFromEntryFunction(&recordingEntry, 512, {}, "KOVA1", 44100.0);
}
using HostParameters = BridgeFixture;
} // namespace

TEST_F(HostParameters, OnePerEngineParameterWithDecimalIdsAndEngineTexts)
{
    nextSetup().numParams = 3;
    nextSetup().canDo["bypass"] = 1;
    nextSetup().custom = [](VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr) -> VstIntPtr {
        if (opcode == effGetParamName)
            std::strcpy(static_cast<char*>(ptr), ("  A very long parameter name " + std::to_string(index)).c_str());
        else if (opcode == effGetParamDisplay)
            std::strcpy(static_cast<char*>(ptr), "12.5 ");
        else if (opcode == effGetParamLabel)
            std::strcpy(static_cast<char*>(ptr), "dB");
        else if (opcode == effCanBeAutomated)
            return index != 1;
        return 0;
    };
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    const auto& params = instance->getParameters();
    ASSERT_EQ(params.size(), 3) << "bypass is not counted";
    ASSERT_NE(instance->getBypassParameter(), nullptr);

    auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[2]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getParameterID(), "2");
    EXPECT_EQ(p->getName(4), "A very long parameter name 2") << "the full name whatever the length";
    EXPECT_EQ(p->getCurrentValueAsText(), "12.5");
    EXPECT_EQ(p->getLabel(), "dB");
    EXPECT_TRUE(params[0]->isAutomatable());
    EXPECT_FALSE(params[1]->isAutomatable());
    EXPECT_EQ(params[1]->getCategory(), juce::AudioProcessorParameter::genericParameter)
        << "another engine may take the host's writes to it";
    EXPECT_EQ(log()->count(effCanBeAutomated), 3);
}

// The product's engine (it answers the private queries) ignores the host's writes to a
// parameter the host may not automate: the VST3 client offers it as read only (a meter).
TEST_F(HostParameters, TheProductsParametersTheHostMayNotAutomateAreReadOnly)
{
    nextSetup().numParams = 2;
    nextSetup().custom = [](VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr) -> VstIntPtr {
        if (opcode == effCanBeAutomated)
            return index != 1;
        if (opcode == effVendorSpecific && index == EngineQueries::kQuery && value == EngineQueries::kDefaultValue)
        {
            static_cast<EngineQueries::ParameterQuery*>(ptr)->value = 0.5f;
            return EngineQueries::kAnswer;
        }
        return 0;
    };
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    const auto& params = instance->getParameters();
    ASSERT_EQ(params.size(), 2);
    EXPECT_EQ(params[0]->getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_EQ(params[1]->getCategory(), juce::AudioProcessorParameter::outputMeter);
}

TEST_F(HostParameters, NoEngineParametersGiveAnEmptyTree)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->getParameters().isEmpty());
    EXPECT_EQ(log()->count(effCanBeAutomated), 0);
}

TEST_F(HostParameters, SetValueSendsOnlyChanges)
{
    nextSetup().numParams = 1;
    auto instance = create();
    auto* p = instance->getParameters()[0];
    log()->clear();
    p->setValue(0.25f); // the engine's value already
    p->setValue(0.25f + 1e-9f);
    EXPECT_EQ(log()->count(setParameterCall), 0);
    p->setValue(0.5f);
    EXPECT_EQ(log()->count(setParameterCall), 1);
    EXPECT_FLOAT_EQ(p->getValue(), 0.5f);
}

TEST_F(HostParameters, TextsOfSwitchesAndBypass)
{
    nextSetup().numParams = 1;
    nextSetup().canDo["bypass"] = 1;
    auto instance = create();
    ZNTVSTPluginInstance::VSTParameter::Description switchInfo;
    switchInfo.isSwitch = true;
    switchInfo.numSteps = 2;
    ZNTVSTPluginInstance::VSTParameter sw(*instance, 0, true, false, switchInfo);
    ZNTVSTPluginInstance::VSTParameter plain(*instance, 0, true, false, {});

    struct Case
    {
        juce::AudioProcessorParameter* parameter;
        const char* text;
        float expected;
    };
    auto* bypass = instance->getBypassParameter();
    const Case cases[] = {
        {&sw, "0.7", 1.0f}, {&sw, "off", 0.0f}, {&sw, "YES", 1.0f}, {&sw, "0.2", 0.0f},
        {&plain, "x0.3y", 0.3f}, {bypass, "YES", 1.0f}, {bypass, "2", 1.0f}, {bypass, "0", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.parameter->getValueForText(c.text), c.expected) << c.text;
    EXPECT_EQ(sw.getText(0.5f, 10), "On");
    EXPECT_EQ(sw.getText(0.49f, 10), "Off");
    EXPECT_TRUE(sw.isDiscrete());
    EXPECT_FALSE(plain.isDiscrete());
    EXPECT_EQ(bypass->getText(1.0f, 10), "On");
    EXPECT_EQ(bypass->getText(0.0f, 10), "Off");
}

TEST_F(HostParameters, ValuesDoNotWaitForTheInstanceLock)
{
    // A long engine call holds the instance lock on another thread (as a state load does);
    // the audio thread's parameter reads and writes must still return at once.
    std::atomic<bool> entered{false}, released{false}, left{false};
    nextSetup().numParams = 1;
    nextSetup().custom = [&](VstInt32 opcode, VstInt32, VstIntPtr, void*) -> VstIntPtr {
        if (opcode == effGetChunk)
        {
            entered = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!released && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            left = true;
        }
        return 0;
    };
    auto instance = create();
    auto* p = instance->getParameters()[0];
    std::thread holder([&] { instance->dispatchToEngine(effGetChunk, 0, 0, nullptr, 0.0f); });
    while (!entered)
        std::this_thread::yield();
    p->setValue(0.75f);
    const float read = p->getValue();
    const bool returnedWhileHeld = !left;
    released = true;
    holder.join();
    EXPECT_TRUE(returnedWhileHeld) << "setValue/getValue waited for the instance lock";
    EXPECT_FLOAT_EQ(read, 0.75f);
}
