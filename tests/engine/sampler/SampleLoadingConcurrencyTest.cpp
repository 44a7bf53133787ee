// Background loads of many sampler modules at once: the loader's worker reads while the main
// thread files results into the process-wide caches and destroys modules with loads queued.

#include "engine/content/SampleLoaderThread.h"
#include "engine/sampler/SamplerEngine.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "tests/engine/sampler/SamplerTestSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/engine/InstrumentOnProject.h"

#include <gtest/gtest.h>

using namespace SamplerTest;
using Znt::Sampler::Engine;

namespace
{
struct Deleter
{
    void operator()(Znt::ZntOsc* m) const { m->destroy(); }
};
} // namespace

TEST(SampleLoadingConcurrency, ModulesShareWhatTheLoaderReadAndDeadOnesGetNothing)
{
    FolderPack p;
    constexpr int files = 4;
    for (int f = 0; f < files; ++f)
        p.put("s" + std::to_string(f) + ".wav",
              WavetableAudioFile::writeWav(tone(1 + f % 2, 2000 + 100 * f), WavetableAudioFile::WavEncoding::pcm16));
    picojson::value description;
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"loadSamplesInBackground":true})", description).empty());
    {
        V3Test::InstrumentOnProject rig(description, "u", [] {});
        Tolvane::Executionner<Znt::SampleLoaderThread>::instance()->start(1024);

        std::vector<std::unique_ptr<Engine, Deleter>> live;
        for (int round = 0; round < 3; ++round)
        {
            for (int m = 0; m < 12; ++m)
            {
                std::unique_ptr<Engine, Deleter> e(new Engine(rig.instrument.get(), "m" + std::to_string(round * 12 + m)));
                e->setSamplePack(p.pack);
                ASSERT_TRUE(e->loadSample("s" + std::to_string(m % files) + ".wav"));
                ASSERT_EQ(e->getLastLoadStatus(), Engine::LoadStatus::pending);
                // Every third module goes away with its load still queued or running.
                if (m % 3 != 2)
                    live.push_back(std::move(e));
            }
            for (auto& e : live)
                e->processLoadResults();
        }
        const bool arrived = V3Test::waitUntil([&] {
            bool all = true;
            for (auto& e : live)
            {
                e->processLoadResults();
                all = all && e->getSampleData() != nullptr;
            }
            return all;
        });
        ASSERT_TRUE(arrived) << "some live module never got its sample";
        for (auto& e : live)
        {
            const auto& data = e->getSampleData();
            const int f = data->getMetaData()->getPath()[1] - '0';
            EXPECT_EQ(data->getNumFrames(), 2000 + 100 * f);
            EXPECT_EQ(data, Znt::InMemorySampleDataRegistry::instance().find(data->getMetaData()->getQualifiedPath()))
                << "modules loading one path share one object";
        }
        live.clear();
    }
    Tolvane::IExecutionner::releaseAll();
}
