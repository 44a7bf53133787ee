#include "tests/engine/modules/ContainersTestKinds.h"

#include <atomic>
#include <thread>

namespace
{
using namespace V3Test;
using namespace V3Test::Containers;
using Chain = Znt::ParallelEffectChain;

/** Renders a chain, a send and a bus span after span on a second thread while the test thread
    edits them; the audio side renders only while the stand-in instrument lets it. */
struct ConcurrentRender
{
    ConcurrentRender(KindsInstrument& host, Chain* chain, Znt::BusSendEffect* send, Znt::EffectsBus* bus)
        : thread([this, &host, chain, send, bus] {
              StereoBuffer in(64, 0.5f), out(64, 0.0f), mix(64, 0.0f);
              while (!stop.load())
              {
                  if (!host.enterRender())
                  {
                      std::this_thread::yield();
                      continue;
                  }
                  bus->prepareBlock(nullptr, nullptr, 0, 64);
                  chain->beginBlock();
                  chain->render(in.channels(), out.channels(), 0, 64);
                  send->beginBlock();
                  send->render(out.channels(), out.channels(), 0, 64);
                  bus->beginBlock();
                  bus->render(mix.channels(), mix.channels(), 0, 64);
                  host.exitRender();
                  spans.fetch_add(1);
              }
          })
    {
        while (spans.load() == 0)
            std::this_thread::yield();
    }
    ~ConcurrentRender()
    {
        stop.store(true);
        thread.join();
    }
    /** Lets the audio side render a few spans. */
    void settle()
    {
        const long target = spans.load() + 3;
        while (spans.load() < target)
            std::this_thread::yield();
    }

    std::atomic<bool> stop{false};
    std::atomic<long> spans{0};
    std::thread thread;
};

TEST_F(ContainerFixture, ContentEditsWhileRendering)
{
    Chain* chain = makeChain(1);
    Znt::EffectsBus* bus = makeBus("Bus1");
    Znt::BusSendEffect* send = makeSend("send");
    send->setBusByUid("Bus1");
    set(send, Znt::BusSendEffect::kAmount, 1.0f);
    addFx(chain, 0.5f);
    addFx(bus, 0.5f);
    picojson::value preset(picojson::object{});
    chain->getPresetState(preset, true);

    ConcurrentRender audio(host, chain, send, bus);
    for (int i = 0; i < 60; ++i)
    {
        const std::string uid = "e" + std::to_string(i % 4);
        chain->addEffect(i % 3 == 0 ? "rAna" : "rFx", uid); // appends, or replaces the holder of uid
        if (i % 5 == 0)
            chain->addModulator("kLfo", "m" + std::to_string(i % 2));
        if (i % 7 == 3)
            host.hub.deleteModuleRequested(uid);
        chain->setParameterValue(Chain::kMode, static_cast<float>(i % 4) / 3.0f);
        if (i % 20 == 19)
        {
            EXPECT_TRUE(chain->applyPresetState(preset, false));
        }
        if (i % 10 == 0)
        {
            bus->addEffect("rFx", "b" + std::to_string(i % 3));
            host.hub.moduleRemoved("Bus1");
            send->setBusByUid("Bus1");
        }
        audio.settle();
    }
    EXPECT_GT(audio.spans.load(), 60);
}
} // namespace
