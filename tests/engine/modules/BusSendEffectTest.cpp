#include "engine/modules/PluginEvents.h"
#include "tests/engine/modules/ContainersTestKinds.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <limits>

namespace
{
using namespace V3Test;
using namespace V3Test::Containers;
using Znt::BusSendEffect;
using Znt::EffectsBus;

constexpr float kSixDb = 1.9952623f;

picojson::value parse(const std::string& text)
{
    picojson::value v;
    EXPECT_TRUE(picojson::parse(v, text).empty());
    return v;
}

/** The state a send writes, with extra members laid over. */
picojson::value stateOf(BusSendEffect* send, const picojson::object& extra)
{
    picojson::value state(picojson::object{});
    send->getState(state);
    auto& object = state.get<picojson::object>();
    object.erase("bus");
    for (const auto& [key, value] : extra)
        object[key] = value;
    return state;
}

TEST_F(ContainerFixture, SendDescriptorParametersAndSettings)
{
    BusSendEffect* send = makeSend("send");
    EXPECT_EQ(send->getPluginInfo().id, "@FxBusSend");
    EXPECT_EQ(send->getDisplayName(), "Bus Send");
    EXPECT_EQ(send->getPluginInfo().category, "Routing");
    ASSERT_EQ(send->getNumParameters(), 6);
    EXPECT_EQ(send->getParameterName(5), "Amount");
    EXPECT_FLOAT_EQ(send->getParameterDefaultValue(5), 0.0f);
    for (int i : {0, 1, 5})
        EXPECT_EQ(send->parameterValueToText(i, 0.5f), send->Tolvane::InternalPlugin::parameterValueToText(i, 0.5f));

    BusSendEffect::BusSendSettings s;
    picojson::value out;
    s.getState(out);
    EXPECT_EQ(out.serialize(), R"({"dezipper":0,"gainScale":6})");
    EXPECT_TRUE(s.setState(parse(R"({"gainScale":0,"dezipper":10})")));
    EXPECT_FLOAT_EQ(s.gain, 1.0f);
    EXPECT_FLOAT_EQ(s.dezipperTime, 10.0f);
    EXPECT_TRUE(s.setState(parse(R"({"gainScale":"loud","dezipper":1e300})")));
    EXPECT_FLOAT_EQ(s.gainScale, 6.0f);
    EXPECT_FLOAT_EQ(s.gain, kSixDb);
    EXPECT_FLOAT_EQ(s.dezipperTime, 0.0f);
    // A very low gain scale is a gain of 0.
    EXPECT_TRUE(s.setState(parse(R"({"gainScale":-1e30})")));
    EXPECT_EQ(s.gain, 0.0f);
}

TEST_F(ContainerFixture, AGainScaleWhoseGainOverflowsKeepsTheDefault)
{
    // An infinite gain at "Amount" 0 was a NaN target, added into the bus on every sample.
    EffectsBus* bus = makeBus("Bus1");
    BusSendEffect* send = makeSend("send");
    send->setBusByUid("Bus1");
    ASSERT_TRUE(send->sendSettings().setState(parse(R"({"gainScale":1000})")));
    EXPECT_FLOAT_EQ(send->sendSettings().gainScale, 6.0f);
    EXPECT_FLOAT_EQ(send->sendSettings().gain, kSixDb);
    send->clearAllVoices();
    for (const float amount : {0.0f, 1.0f})
    {
        set(send, BusSendEffect::kAmount, amount);
        bus->prepareBlock(nullptr, nullptr, 0, 4);
        StereoBuffer in(4, 1.0f);
        renderSpan(send, in.channels(), in.channels(), 0, 4);
        EXPECT_FLOAT_EQ(bus->getBusChannel(0)[3], amount * kSixDb) << amount;
    }
}

TEST_F(ContainerFixture, AmountScalesTheSendGain)
{
    EffectsBus* bus = makeBus("Bus1");
    struct Case
    {
        float amount;
        float expected;
    };
    for (const Case c : {Case{0.0f, 0.0f}, {1.0f, kSixDb}, {0.5f, 0.5f * kSixDb}})
    {
        BusSendEffect* send = makeSend("send" + std::to_string(c.amount));
        send->setBusByUid("Bus1");
        set(send, BusSendEffect::kAmount, c.amount);
        bus->prepareBlock(nullptr, nullptr, 0, 16);
        StereoBuffer in(16, 1.0f), out(16, 0.0f);
        renderSpan(send, in.channels(), out.channels(), 0, 16);
        EXPECT_FLOAT_EQ(bus->getBusChannel(0)[0], c.expected) << c.amount << ": no ramp without dezipper";
        EXPECT_FLOAT_EQ(bus->getBusChannel(1)[15], c.expected) << c.amount;
        EXPECT_FLOAT_EQ(out.left[7], 1.0f) << "output = input";
    }
}

TEST_F(ContainerFixture, DezipperApproachesByOnePoleFactorPerSample)
{
    EffectsBus* bus = makeBus("Bus1");
    BusSendEffect* send = makeSend("send");
    send->setBusByUid("Bus1");
    ASSERT_TRUE(send->sendSettings().setState(parse(R"({"dezipper":10})")));
    send->clearAllVoices();
    ASSERT_FLOAT_EQ(send->getSampleRate(), 44100.0f);
    set(send, BusSendEffect::kAmount, 1.0f);
    bus->prepareBlock(nullptr, nullptr, 0, 4);
    StereoBuffer in(4, 1.0f);
    renderSpan(send, in.channels(), in.channels(), 0, 4);
    const float k = std::exp(-6.2831855f / 441.0f);
    auto* voice = static_cast<BusSendEffect::Voice*>(send->readVoiceManager()->getVoice(0));
    EXPECT_FLOAT_EQ(voice->getCoefficient(), k);
    float current = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        current = (current - kSixDb) * k + kSixDb;
        EXPECT_FLOAT_EQ(bus->getBusChannel(0)[i], current) << i;
    }
}

TEST_F(ContainerFixture, DezipperTimeThatWouldNotGlideJumps)
{
    // A time whose pole leaves [0, 1) jumps to the amount: a pole of 1 (a stored "dezipper" of
    // 1e30 ms) never moved the send off its old gain, a negative or NaN one ran away.
    EffectsBus* bus = makeBus("Bus1");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float time : {1e30f, -5.0f, nan, std::numeric_limits<float>::infinity()})
    {
        BusSendEffect* send = makeSend("send" + std::to_string(time));
        send->setBusByUid("Bus1");
        send->sendSettings().dezipperTime = time;
        send->clearAllVoices();
        set(send, BusSendEffect::kAmount, 1.0f);
        bus->prepareBlock(nullptr, nullptr, 0, 4);
        StereoBuffer in(4, 1.0f);
        renderSpan(send, in.channels(), in.channels(), 0, 4);
        auto* voice = static_cast<BusSendEffect::Voice*>(send->readVoiceManager()->getVoice(0));
        EXPECT_EQ(voice->getCoefficient(), 0.0f) << time;
        EXPECT_FLOAT_EQ(bus->getBusChannel(0)[0], kSixDb) << time;
        EXPECT_FLOAT_EQ(bus->getBusChannel(1)[3], kSixDb) << time;
        EXPECT_TRUE(voice->isSettled()) << time;
    }
}

TEST_F(ContainerFixture, BusResolvedFromState)
{
    makeBus("Bus1");
    makeBus("Bus2");
    makeChain(1, "NotABus");
    BusSendEffect* send = makeSend("send");
    struct Case
    {
        const char* name;
        picojson::object extra;
        const char* bus;
    };
    const Case cases[] = {
        {"busNumber 0 names Bus1", {{"busNumber", picojson::value(std::int64_t{0})}}, "Bus1"},
        {"busNumber wins over bus", {{"busNumber", picojson::value(std::int64_t{1})}, {"bus", picojson::value("Bus1")}}, "Bus2"},
        {"busNumber at the int64 limit names none",
         {{"busNumber", picojson::value(std::numeric_limits<std::int64_t>::max())}, {"bus", picojson::value("Bus1")}}, ""},
        {"bus by uid", {{"bus", picojson::value("Bus2")}}, "Bus2"},
        {"a module that is not a bus", {{"bus", picojson::value("NotABus")}}, ""},
        {"no such module", {{"bus", picojson::value("Bus9")}}, ""},
        {"bus not a string", {{"bus", picojson::value(3.0)}}, ""},
        {"neither", {}, ""},
    };
    for (const Case& c : cases)
    {
        send->setBusByUid("Bus1");
        EXPECT_TRUE(send->setState(stateOf(send, c.extra))) << c.name;
        EXPECT_EQ(send->getBusUid(), c.bus) << c.name;
        EXPECT_EQ(send->getBus() != nullptr, *c.bus != '\0') << c.name;
        picojson::value saved(picojson::object{});
        send->getState(saved);
        EXPECT_EQ(Tolvane::Json::getString(saved, "bus", "?"), c.bus) << c.name;
    }
}

TEST_F(ContainerFixture, RenameKeepsTheSendAndRemovalDisconnectsIt)
{
    EffectsBus* bus = makeBus("Bus1");
    BusSendEffect* send = makeSend("send");
    send->setBusByUid("Bus1");
    ASSERT_TRUE(bus->renameUid("Returns"));
    EXPECT_EQ(send->getBus(), bus);
    EXPECT_EQ(send->getBusUid(), "Returns");
    host.hub.moduleRemoved("Bus1");
    EXPECT_EQ(send->getBus(), bus) << "another uid";
    host.hub.moduleRemoved("Returns");
    EXPECT_EQ(send->getBus(), nullptr);
    EXPECT_EQ(send->getBusUid(), "");
}

// The bus buffer holds one block from the span's first frame: a send rendered at a host offset
// writes span-relative and never past the buffer's end.
TEST_F(ContainerFixture, SendAtAHostOffsetWritesSpanRelativeWithinTheBuffer)
{
    EffectsBus* bus = makeBus("Bus1");
    BusSendEffect* send = makeSend("send");
    send->setBusByUid("Bus1");
    set(send, BusSendEffect::kAmount, 1.0f);
    const int length = bus->getBusLength();
    struct Case
    {
        int offset;
        int count;
    };
    for (const Case c : {Case{length * 3, length}, {length - 1, 5}, {0, length * 2}})
    {
        StereoBuffer in(c.offset + c.count, 0.0f);
        for (int i = 0; i < c.count; ++i)
            in.left[static_cast<std::size_t>(c.offset + i)] = static_cast<float>(i + 1);
        bus->prepareBlock(nullptr, nullptr, 0, length);
        renderSpan(send, in.channels(), in.channels(), c.offset, c.count);
        const int written = std::min(c.count, length);
        for (int i = 0; i < written; i += 7)
            EXPECT_FLOAT_EQ(bus->getBusChannel(0)[i], static_cast<float>(i + 1) * kSixDb) << c.offset << " " << i;
        for (int i = 0; i < length; ++i)
            ASSERT_FLOAT_EQ(bus->getBusChannel(1)[i], 0.0f) << "right channel untouched: no spill from the left " << c.offset;
        for (int i = written; i < length; ++i)
            ASSERT_FLOAT_EQ(bus->getBusChannel(0)[i], 0.0f) << c.offset;
    }
}

TEST_F(ContainerFixture, SendWithoutBusOrSilentWritesNothingAndDoesNotAllocate)
{
    EffectsBus* bus = makeBus("Bus1");
    BusSendEffect* loose = makeSend("loose");
    set(loose, BusSendEffect::kAmount, 1.0f);
    BusSendEffect* quiet = makeSend("quiet");
    quiet->setBusByUid("Bus1");
    StereoBuffer in(64, 1.0f), out(64, 0.0f);
    bus->prepareBlock(nullptr, nullptr, 0, 64);
    AllocationCounter counter;
    renderSpan(loose, in.channels(), out.channels(), 0, 64);
    renderSpan(quiet, in.channels(), out.channels(), 0, 64);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_FLOAT_EQ(bus->getBusChannel(0)[10], 0.0f);
    EXPECT_EQ(bus->getBusBuffer().getChannelSizes()[0], 64) << "still known zero";
    EXPECT_FLOAT_EQ(out.right[63], 1.0f);
}
} // namespace
