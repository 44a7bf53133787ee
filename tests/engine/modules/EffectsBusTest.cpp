#include "tests/engine/modules/ContainersTestKinds.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using namespace V3Test;
using namespace V3Test::Containers;
using Znt::BusSendEffect;
using Znt::EffectsBus;

constexpr float kSixDb = 1.9952623f;
constexpr int kSpan = 32;

struct BusFixture : ContainerFixture
{
    /** A send to bus with "Amount" amount. */
    BusSendEffect* sendTo(EffectsBus* bus, const std::string& uid, float amount)
    {
        BusSendEffect* send = makeSend(uid);
        send->setBusByUid(bus->getUid());
        set(send, BusSendEffect::kAmount, amount);
        return send;
    }
    /** The instrument's order for one span: buses cleared, then each step in turn. */
    template <typename... Steps>
    void span(EffectsBus* bus, Steps&&... steps)
    {
        bus->prepareBlock(nullptr, nullptr, 0, kSpan);
        (steps(), ...);
    }
    auto sendStep(BusSendEffect* send, StereoBuffer& signal)
    {
        return [send, &signal] { renderSpan(send, signal.channels(), signal.channels(), 0, kSpan); };
    }
    auto busStep(EffectsBus* bus, StereoBuffer& mix)
    {
        return [bus, &mix] { renderSpan(bus, mix.channels(), mix.channels(), 0, kSpan); };
    }
};

TEST_F(BusFixture, DescriptorAndAlwaysGlobal)
{
    EffectsBus* bus = makeBus("Bus1");
    EXPECT_EQ(bus->getPluginInfo().id, "@FxBus");
    EXPECT_EQ(bus->getDisplayName(), "FX Bus");
    EXPECT_EQ(bus->getPluginInfo().flags, 0xD4u);
    EXPECT_TRUE(bus->getPluginInfo().has(Znt::ZntPluginInfo::FLAG_BUS));
    EXPECT_EQ(bus->getNumParameters(), 12);
    bus->setProcessingLevel(0);
    EXPECT_EQ(bus->getProcessingLevel(), 1);
    EXPECT_EQ(bus->getBusLength(), bus->getBlockSize());
    EXPECT_NE(std::find(host.registeredBuses.begin(), host.registeredBuses.end(), bus), host.registeredBuses.end());
}

TEST_F(BusFixture, TwoSendsSumIntoTheBusAndTheBusAddsItsReturn)
{
    EffectsBus* bus = makeBus("Bus1");
    BusSendEffect* a = sendTo(bus, "sendA", 1.0f);
    BusSendEffect* b = sendTo(bus, "sendB", 0.5f);
    StereoBuffer signalA(kSpan, 1.0f), signalB(kSpan, 2.0f), mix(kSpan, 0.25f);
    span(bus, sendStep(a, signalA), sendStep(b, signalB), busStep(bus, mix));
    EXPECT_FLOAT_EQ(mix.left[0], 0.25f + kSixDb + kSixDb);
    EXPECT_FLOAT_EQ(mix.right[kSpan - 1], 0.25f + kSixDb + kSixDb);
    EXPECT_FLOAT_EQ(signalA.left[3], 1.0f) << "a send's own output is its input";
    EXPECT_FLOAT_EQ(signalB.left[3], 2.0f);
}

TEST_F(BusFixture, EffectsRunInSeriesWhateverTheMode)
{
    EffectsBus* bus = makeBus("Bus1");
    addFx(bus, 0.5f);
    addFx(bus, 0.25f);
    BusSendEffect* send = sendTo(bus, "send", 1.0f);
    for (const float mode : {0.0f, 0.4f, 0.7f, 1.0f})
    {
        set(bus, Znt::ParallelEffectChain::kMode, mode);
        StereoBuffer signal(kSpan, 1.0f), mix(kSpan, 0.0f);
        span(bus, sendStep(send, signal), busStep(bus, mix));
        EXPECT_FLOAT_EQ(mix.left[5], kSixDb * 0.125f) << mode;
    }
}

TEST_F(BusFixture, TailsContinueWithoutSends)
{
    EffectsBus* bus = makeBus("Bus1");
    addFx(bus, 1.0f, "rFx", true); // one sample of delay
    BusSendEffect* send = sendTo(bus, "send", 1.0f);
    StereoBuffer signal(kSpan, 0.0f), mix(kSpan, 0.0f);
    signal.left[kSpan - 1] = 1.0f;
    span(bus, sendStep(send, signal), busStep(bus, mix));
    EXPECT_FLOAT_EQ(mix.left[kSpan - 1], 0.0f);
    mix.fill(0.0f);
    span(bus, busStep(bus, mix));
    EXPECT_FLOAT_EQ(mix.left[0], kSixDb) << "the tail comes out in the next span";
    auto manager = bus->readVoiceManager();
    EXPECT_EQ(manager->getNumActiveVoices(), 1);
}

TEST_F(BusFixture, ASendRenderedAfterItsBusIsNotHeard)
{
    EffectsBus* bus = makeBus("Bus1");
    BusSendEffect* send = sendTo(bus, "send", 1.0f);
    StereoBuffer signal(kSpan, 1.0f), mix(kSpan, 0.0f);
    // Among the instrument's effects a send stands behind the buses.
    span(bus, busStep(bus, mix), sendStep(send, signal));
    EXPECT_FLOAT_EQ(mix.left[0], 0.0f);
    span(bus, busStep(bus, mix));
    EXPECT_FLOAT_EQ(mix.left[0], 0.0f) << "the next span's clear drops the late contribution";
    // Inside a layer it renders before the buses and is heard in the same span.
    span(bus, sendStep(send, signal), busStep(bus, mix));
    EXPECT_FLOAT_EQ(mix.left[0], kSixDb);
}

TEST_F(BusFixture, SilentOutAndNoEffects)
{
    struct Case
    {
        bool withEffect;
        bool silent;
        bool mutes;
        float expected;
    };
    // No effect active: the collected sends, or silence with "Silent Out". Effects active and
    // "Silent Out" without muting: the collected sends unprocessed.
    const Case cases[] = {{false, false, false, kSixDb},   {false, true, false, 0.0f}, {true, true, false, kSixDb},
                          {true, true, true, 0.0f},        {true, false, false, kSixDb * 0.5f}};
    int n = 0;
    for (const Case c : cases)
    {
        EffectsBus* bus = makeBus("Bus" + std::to_string(++n));
        if (c.withEffect)
            addFx(bus, 0.5f);
        bus->chainSettings().silentMutesOutput = c.mutes;
        set(bus, Znt::ParallelEffectChain::kSilentOut, c.silent ? 1.0f : 0.0f);
        BusSendEffect* send = sendTo(bus, "send" + std::to_string(n), 1.0f);
        StereoBuffer signal(kSpan, 1.0f), mix(kSpan, 0.0f);
        span(bus, sendStep(send, signal), busStep(bus, mix));
        EXPECT_FLOAT_EQ(mix.left[2], c.expected) << n;
    }
}

TEST_F(BusFixture, BusArrayElementBuildsANamedBusWithoutModulators)
{
    for (int i = 0; i < 3; ++i)
    {
        const std::string uid = "Bus" + std::to_string(i + 1);
        auto* bus = keep(new EffectsBus(&host, "loading" + std::to_string(i)));
        bus->setInstrument(&host);
        bus->start();
        answerDeletions(bus);
        picojson::value element(picojson::array{});
        element.get<picojson::array>().push_back(picojson::value(picojson::object{{"path", picojson::value("rFx")}, {"uid", picojson::value("fx" + uid)}}));
        EXPECT_TRUE(bus->loadFromBusArrayElement(element, uid));
        EXPECT_EQ(bus->getUid(), uid);
        EXPECT_EQ(bus->getInstanceName(), uid);
        EXPECT_EQ(bus->getEffects().size(), 1u);
        EXPECT_EQ(bus->getAllModulators().size(), 0u);
        EXPECT_EQ(bus->getEffects().at(0)->getContainerModule(), bus);
    }
}

TEST_F(BusFixture, PrepareBlockZeroesOnlyTheSpanAndNeverPastTheBuffer)
{
    EffectsBus* bus = makeBus("Bus1");
    const int length = bus->getBusLength();
    std::fill_n(bus->getBusChannel(0), length, 3.0f);
    std::fill_n(bus->getBusChannel(1), length, 3.0f);
    bus->prepareBlock(nullptr, nullptr, 999, 10);
    EXPECT_FLOAT_EQ(bus->getBusChannel(0)[9], 0.0f);
    EXPECT_FLOAT_EQ(bus->getBusChannel(0)[10], 3.0f);
    EXPECT_EQ(bus->getBusBuffer().getChannelSizes()[1], 10);
    bus->prepareBlock(nullptr, nullptr, 0, length * 4);
    EXPECT_FLOAT_EQ(bus->getBusChannel(1)[length - 1], 0.0f);
    EXPECT_EQ(bus->getBusBuffer().getChannelSizes()[0], length);
}

TEST_F(BusFixture, SpanDoesNotAllocate)
{
    EffectsBus* bus = makeBus("Bus1");
    addFx(bus, 0.5f);
    BusSendEffect* send = sendTo(bus, "send", 1.0f);
    StereoBuffer signal(kSpan, 1.0f), mix(kSpan, 0.0f);
    span(bus, sendStep(send, signal), busStep(bus, mix));
    AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
        span(bus, sendStep(send, signal), busStep(bus, mix));
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
