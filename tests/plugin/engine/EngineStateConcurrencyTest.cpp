// Host values from the audio and the main thread around a rebuild of the instrument's modules,
// on the shipped content.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/ZntInstrument.h"

#include <thread>

namespace StateConcurrency
{
using namespace EngineTest;

struct Session
{
    Environment env;
    Content content = packedDefaultContent("state-concurrency");
    Znt::V3SPERA* engine = nullptr;

    Session()
    {
        engine = env.open(content);
        engine->dispatcher(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        engine->dispatcher(effSetBlockSize, 0, 128, nullptr, 0.0f);
        engine->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~Session()
    {
        engine->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
        Environment::close(engine);
    }
};

// A host value that came while a rebuild held the modules waits for the next block; a newer
// value for the same parameter, set once the modules are back (by the audio thread before that
// block, or by the main thread), supersedes it: the block must not put the older one back.
TEST(EngineStateConcurrency, AValueSetAfterAHeldOneIsTheOneThatStays)
{
    Session s;
    Znt::V3SPERA& engine = *s.engine;
    engine.loadPresetFile("saw-lead.zntp", "", false);
    AEffect* effect = engine.getAeffect();
    Znt::ZntInstrument* instrument = engine.getInstrument();
    ASSERT_NE(instrument, nullptr);
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    for (const bool newerFromMainThread : {false, true})
    {
        SCOPED_TRACE(newerFromMainThread ? "newer value from the main thread" : "newer value from the audio thread");
        // The audio thread's value lands while a rebuild holds the modules.
        instrument->beginRenderSuspension();
        std::thread([effect] { effect->setParameter(effect, 0, 0.3f); }).join();
        instrument->endRenderSuspension();
        if (newerFromMainThread)
            effect->setParameter(effect, 0, 0.6f);
        else
            std::thread([effect] { effect->setParameter(effect, 0, 0.6f); }).join();
        EXPECT_FLOAT_EQ(engine.getParameter(0), 0.6f) << "before the block";
        std::thread([&] { effect->processReplacing(effect, nullptr, outputs, 64); }).join();
        EXPECT_FLOAT_EQ(engine.getParameter(0), 0.6f) << "the block put the held value back";
        engine.notifyPresetChanged();
        EXPECT_FLOAT_EQ(engine.getParameter(0), 0.6f) << "the module holds another value";
        effect->setParameter(effect, 0, 0.1f);
    }
}
} // namespace StateConcurrency
