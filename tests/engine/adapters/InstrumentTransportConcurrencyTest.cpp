// The host's transport, read by the plug-in object on the audio thread, against a render
// suspension held on the main thread (a preset or state load rebuilding the modules): the
// modules hear of the transport only inside the render guard.

#include "engine/registry/ModuleRegistration.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstPlugin.h"
#include "tests/engine/adapters/ProbeEffect.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/TestTemp.h"
#include "tests/support/engine/InstrumentOnProject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace V3Test::Adapters
{
namespace
{
void registerTransportKinds()
{
    Znt::registerAllModules();
    registerProbes();
}

/** A host that sends time information; the audio thread sets the transport of each block. */
struct FlippingHost
{
    static inline VstTimeInfo time{};
    static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
    {
        if (opcode == audioMasterCanDo)
            return std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0 ? 1 : 0;
        if (opcode == audioMasterGetTime)
            return reinterpret_cast<VstIntPtr>(&time);
        return 0;
    }
    /** The next block reports a transport change to playing or stopped, or none. */
    static void next(int change)
    {
        time.flags = kVstTempoValid;
        if (change > 0)
            time.flags |= kVstTransportChanged | kVstTransportPlaying;
        else if (change < 0)
            time.flags |= kVstTransportChanged;
    }
};

/** The plug-in object, with a hook on the changing thread while a change holds blocks off. */
class HoldingPlugin : public Tolvane::VstPlugin
{
public:
    using VstPlugin::VstPlugin;
    void whileRenderingHeld() override
    {
        if (onHeld)
            onHeld();
    }
    std::function<void()> onHeld;
};

/** An instrument with a "@J5Probe" cleared at every transport start and stop, hosted by a
    plug-in object whose host sends time information. */
struct TransportRig
{
    TransportRig()
    {
        picojson::value document;
        EXPECT_TRUE(Tolvane::JsonText::parse(R"({"path":"@ZntInstrument","fxs":{"a":[{"path":"@J5Probe","uid":"top",
            "pluginSettings":{"clearOnTransportStart":true,"clearOnTransportStop":true}}]}})",
                                             document)
                        .empty());
        EXPECT_TRUE(on.instrument->setState(document));
        top = dynamic_cast<ProbeAdapter*>(on.instrument->findPlugin("top"));
        FlippingHost::time = VstTimeInfo{};
        FlippingHost::time.tempo = 120.0;
        FlippingHost::next(0);
        std::filesystem::create_directories(folder);
        description.setDataFolder(folder.string());
        plugin = std::make_unique<HoldingPlugin>(&FlippingHost::callback, nullptr, &description, nullptr,
                                                 on.instrument.get());
        plugin->setSampleRate(44100.0f);
        plugin->setBlockSize(64);
        plugin->resume();
    }
    ~TransportRig()
    {
        plugin->setInternalPlugin(nullptr);
        plugin.reset();
        std::filesystem::remove_all(folder);
    }
    void block()
    {
        float* out[2] = {left.data(), right.data()};
        plugin->processReplacing(out, out, 64);
    }
    [[nodiscard]] int clears() const { return top->getEffect().countOf(ProbeCall::setStreamInfo); }

    InstrumentOnProject on{picojson::value(picojson::object{}), "t", registerTransportKinds};
    ProbeAdapter* top = nullptr;
    const std::filesystem::path folder = V3Test::testTemp() / ("v3-transport-" + std::to_string(::getpid()));
    // A named description: only such a plug-in object asks its host what it can do.
    Tolvane::JsonPluginDescription description{R"({"name":"Test","vendorName":"V3"})"};
    RecordingAlerts alerts;
    std::unique_ptr<HoldingPlugin> plugin;
    std::vector<float> left = std::vector<float>(64), right = std::vector<float>(64);
};

struct TransportConcurrency : ::testing::Test
{
    void SetUp() override { Tolvane::IExecutionner::releaseAll(); }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
};
} // namespace

// While the main thread holds the render off, the audio thread's blocks bring a start and a
// stop: no module hears them then; the first rendered block after the release hears both, in
// their order, before its notes.
TEST_F(TransportConcurrency, AChangeDuringASuspensionWaitsForTheNextRenderedBlock)
{
    TransportRig rig;
    ASSERT_NE(rig.top, nullptr);
    struct Case
    {
        std::vector<int> changes; // per held block: +1 start, -1 stop, 0 none
        int clearsAfter;
        const char* what;
    };
    const Case cases[] = {
        {{+1}, 1, "a start"},
        {{+1, 0, -1}, 2, "a start, then a stop"},
        {{-1, +1, -1}, 2, "stop, start, stop: each kind once, the last one last"},
        {{+1, +1}, 1, "two starts"},
        {{0, 0}, 0, "no change"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int before = rig.clears();
        {
            Znt::ZntInstrument::ScopedSuspension suspension(*rig.on.instrument);
            std::thread audio([&] {
                for (const int change : c.changes)
                {
                    FlippingHost::next(change);
                    rig.block();
                }
            });
            audio.join();
            EXPECT_EQ(rig.clears(), before) << "a module heard the transport while the render was suspended";
        }
        std::thread audio([&] {
            FlippingHost::next(0);
            rig.block();
        });
        audio.join();
        EXPECT_EQ(rig.clears() - before, c.clearsAfter);
    }
    // Outside a suspension a change reaches the modules in its own block.
    std::thread audio([&] {
        FlippingHost::next(+1);
        rig.block();
    });
    audio.join();
    EXPECT_GE(rig.clears(), 1);
}

// The main thread edits a module under the render suspension, as a load does, while the audio
// thread's host flips the transport every block: the thread sanitizer sees the two meet only
// if the transport reaches the module outside the guard.
TEST_F(TransportConcurrency, TransportFlippedEveryBlockWhileTheMainThreadEditsUnderTheSuspension)
{
    TransportRig rig;
    ASSERT_NE(rig.top, nullptr);
    constexpr int kBlocks = 3000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < kBlocks; ++i)
        {
            FlippingHost::next((i & 1) != 0 ? -1 : +1);
            rig.block();
        }
        done.store(true);
    });
    int edits = 0;
    while (!done.load())
    {
        Znt::ZntInstrument::ScopedSuspension suspension(*rig.on.instrument);
        rig.top->getEffect().clearLog();
        ++edits;
    }
    audio.join();
    EXPECT_GT(edits, 0);
    // The transport still reaches the module once the main thread lets go.
    rig.top->getEffect().clearLog();
    const int before = rig.clears();
    FlippingHost::next(+1);
    rig.block();
    EXPECT_GE(rig.clears() - before, 1);
}
// The host's audio thread brings a start and then a stop in blocks that a block-size change on
// the main thread holds off (the plug-in object renders them silent): the host reports each change
// once, so the next rendered block still tells the modules of both, the stop last.
TEST_F(TransportConcurrency, AChangeInABlockHeldByTheObjectsOwnChangeIsNotLost)
{
    TransportRig rig;
    ASSERT_NE(rig.top, nullptr);
    bool ran = false;
    rig.plugin->onHeld = [&] {
        if (ran)
            return;
        ran = true;
        std::thread audio([&] {
            for (const int change : {+1, -1})
            {
                FlippingHost::next(change);
                rig.block();
            }
        });
        audio.join();
    };
    const std::uint64_t heldBefore = rig.plugin->getHeldBlocks();
    const int before = rig.clears();
    rig.plugin->setBlockSize(96);
    ASSERT_TRUE(ran);
    EXPECT_EQ(rig.plugin->getHeldBlocks() - heldBefore, 2u) << "the blocks were not held";
    EXPECT_EQ(rig.clears(), before);
    std::thread audio([&] {
        FlippingHost::next(0);
        rig.block();
    });
    audio.join();
    EXPECT_EQ(rig.clears() - before, 2) << "a transport change of a held block was lost";
}
} // namespace V3Test::Adapters
