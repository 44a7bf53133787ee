// The bus query at creation, accepted layouts, channel names, and speaker-arrangement conversion.
#include "plugin/bridge/SpeakerArrangements.h"
#include "plugin/bridge/ZNTVSTPluginFormat.h"

#include <gtest/gtest.h>

#include "tests/plugin/bridge/RecordingEngine.h"

#include <cstring>

using namespace BridgeTest;
using juce::AudioChannelSet;
using juce::ZNTVSTPluginFormat;
using juce::ZNTVSTPluginInstance;

namespace
{
std::unique_ptr<ZNTVSTPluginInstance> create()
{
    return ZNTVSTPluginFormat::createInstanceFromEntryFunction(&recordingEntry, 512, {}, "KOVA1", 44100.0);
}

struct SentArrangement
{
    VstInt32 type = 99;
    VstInt32 numChannels = -1;
    std::vector<VstInt32> speakers;
};

SentArrangement copyOf(const VstSpeakerArrangement* a)
{
    SentArrangement s{a->type, a->numChannels, {}};
    for (int i = 0; i < a->numChannels; ++i)
        s.speakers.push_back(a->speakers[i].type);
    return s;
}

void fillPin(void* ptr, const char* label, VstInt32 flags, VstInt32 arrangementType = 0)
{
    auto* pin = static_cast<VstPinProperties*>(ptr);
    std::strcpy(pin->label, label);
    pin->flags = flags;
    pin->arrangementType = arrangementType;
}

using Buses = BridgeFixture;
} // namespace

TEST_F(Buses, SilentStereoOutputEngineGetsOneOutputBus)
{
    static std::vector<std::pair<SentArrangement, SentArrangement>> sent;
    sent.clear();
    nextSetup().custom = [](VstInt32 opcode, VstInt32, VstIntPtr value, void* ptr) -> VstIntPtr {
        if (opcode == effSetSpeakerArrangement)
            sent.emplace_back(copyOf(reinterpret_cast<VstSpeakerArrangement*>(value)),
                              copyOf(static_cast<VstSpeakerArrangement*>(ptr)));
        return 0;
    };
    auto instance = create();
    ASSERT_NE(instance, nullptr);

    EXPECT_EQ(instance->getBusCount(true), 0);
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(instance->getChannelLayoutOfBus(false, 0), AudioChannelSet::stereo());
    EXPECT_TRUE(instance->getBus(false, 0)->isEnabled());
    EXPECT_EQ(log()->count(effGetSpeakerArrangement), 0) << "an engine without inputs is not asked";

    ASSERT_EQ(sent.size(), 1u) << "one effSetSpeakerArrangement at creation";
    EXPECT_EQ(sent[0].first.type, kSpeakerArrEmpty);
    EXPECT_EQ(sent[0].first.numChannels, 0);
    EXPECT_EQ(sent[0].second.type, kSpeakerArrStereo);
    EXPECT_EQ(sent[0].second.speakers, (std::vector<VstInt32>{kSpeakerL, kSpeakerR}));
}

TEST_F(Buses, StereoInputPinNamesItsBus)
{
    nextSetup().numInputs = 2;
    nextSetup().custom = [](VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr) -> VstIntPtr {
        if (opcode != effGetInputProperties)
            return 0;
        fillPin(ptr, index == 0 ? "Main In" : "Main In R", index == 0 ? kVstPinIsStereo : 0);
        return 1;
    };
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getBusCount(true), 1);
    EXPECT_EQ(instance->getBus(true, 0)->getName(), "Main In");
    EXPECT_EQ(instance->getChannelLayoutOfBus(true, 0), AudioChannelSet::stereo());
    EXPECT_EQ(log()->count(effSetSpeakerArrangement), 1) << "plain pins do not report a layout";
    EXPECT_EQ(log()->count(effGetSpeakerArrangement), 2) << "the default-layout test and the arrangement read";
}

TEST_F(Buses, SpeakerPinsGiveTheirArrangement)
{
    nextSetup().numOutputs = 6;
    nextSetup().custom = [](VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr) -> VstIntPtr {
        if (opcode != effGetOutputProperties || index != 0)
            return 0;
        fillPin(ptr, "Surround", kVstPinUseSpeaker, kSpeakerArr51);
        return 1;
    };
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(log()->count(effSetSpeakerArrangement), 0) << "a speaker pin passes the default-layout test";
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(false, 0)->getName(), "Surround");
    EXPECT_EQ(instance->getChannelLayoutOfBus(false, 0), AudioChannelSet::create5point1());
}

TEST_F(Buses, LayoutsChannelNamesAndPairs)
{
    nextSetup().custom = [](VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr) -> VstIntPtr {
        if (opcode == effGetOutputProperties && index == 1)
        {
            fillPin(ptr, "Right", 0);
            return 1;
        }
        return 0;
    };
    auto instance = create(); // 0 inputs, 2 outputs
    ASSERT_NE(instance, nullptr);

    const struct
    {
        AudioChannelSet output;
        bool supported;
    } layouts[] = {
        {AudioChannelSet::stereo(), true},
        {AudioChannelSet::mono(), true},
        {AudioChannelSet::createLCR(), false},
    };
    for (const auto& l : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(l.output);
        EXPECT_EQ(instance->checkBusesLayoutSupported(layout), l.supported) << l.output.getDescription();
    }

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    EXPECT_EQ(instance->getOutputChannelName(0), "") << "pin query not answered";
    EXPECT_EQ(instance->getOutputChannelName(1), "Right");
    EXPECT_EQ(instance->getOutputChannelName(2), "") << "past the channels";
    EXPECT_TRUE(instance->isOutputChannelStereoPair(0)) << "an unanswered pin counts as stereo";
    EXPECT_FALSE(instance->isOutputChannelStereoPair(1)) << "a mono pin";
    EXPECT_FALSE(instance->isOutputChannelStereoPair(2));
    EXPECT_FALSE(instance->isInputChannelStereoPair(0));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST(SpeakerArrangements, ArrangementTypesAndChannelSetsConvert)
{
    const struct
    {
        VstInt32 type;
        AudioChannelSet set;
    } pairs[] = {
        {kSpeakerArrMono, AudioChannelSet::mono()},
        {kSpeakerArrStereo, AudioChannelSet::stereo()},
        {kSpeakerArr30Cine, AudioChannelSet::createLCR()},
        {kSpeakerArr50, AudioChannelSet::create5point0()},
        {kSpeakerArr51, AudioChannelSet::create5point1()},
        {kSpeakerArrEmpty, AudioChannelSet::disabled()},
    };
    for (const auto& p : pairs)
    {
        EXPECT_EQ(ZntBridge::channelSetForArrangement(p.type, 0), p.set) << p.type;
        EXPECT_EQ(ZntBridge::arrangementTypeForChannelSet(p.set), p.type) << p.set.getDescription();
    }
    EXPECT_EQ(ZntBridge::channelSetForArrangement(kSpeakerArrUserDefined, 3), AudioChannelSet::discreteChannels(3));
    EXPECT_EQ(ZntBridge::channelSetForArrangement(77, 0).size(), 0) << "an unknown type on a pin has no channels";
    EXPECT_EQ(ZntBridge::arrangementTypeForChannelSet(AudioChannelSet::discreteChannels(3)), kSpeakerArrUserDefined);

    // The side speakers of the framework's 7.1 have no VST 2.4 speaker: the set is user defined
    // and those two channels are sent as undefined speakers.
    ZntBridge::SpeakerArrangementRecord sevenOne(AudioChannelSet::create7point1());
    const auto sent = copyOf(sevenOne.get());
    EXPECT_EQ(sent.type, kSpeakerArrUserDefined);
    EXPECT_EQ(sent.speakers, (std::vector<VstInt32>{kSpeakerL, kSpeakerR, kSpeakerC, kSpeakerLfe, kSpeakerUndefined,
                                                    kSpeakerUndefined, kSpeakerSl, kSpeakerSr}));

    ZntBridge::SpeakerArrangementRecord mono(AudioChannelSet::mono());
    EXPECT_EQ(copyOf(mono.get()).speakers, (std::vector<VstInt32>{kSpeakerM}));

    // More than 8 channels: the record has room for every speaker.
    ZntBridge::SpeakerArrangementRecord twelve(AudioChannelSet::discreteChannels(12));
    EXPECT_EQ(twelve.get()->numChannels, 12);
}
