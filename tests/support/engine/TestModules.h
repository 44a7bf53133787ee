#pragma once

#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntPlugin.h"
#include "engine/modules/ZntPluginRack.h"
#include "kernel/ModulationSource.h"
#include "kernel/VoiceManager.h"

#include <array>
#include <string>
#include <vector>

namespace V3Test
{
/** A module kind for tests: 3 base parameters plus kOwnParameters of its own ("Level" at 3 is
    what its voices render). It counts what the module base calls. Concrete types differ only
    in their descriptor (TestModuleOf<info>). */
class TestModule : public Znt::ZntPlugin
{
public:
    using ZntPlugin::getState;
    using ZntPlugin::setState;

    static constexpr int kOwnParameters = 2;
    static constexpr int kLevel = 3;

    class Voice : public Znt::ZntPlugin::ZntVoice
    {
    public:
        explicit Voice(TestModule* owner) : ZntVoice(owner), testModule(owner) {}
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        /** Adds the voice's "Level" value to both outputs (an effect voice replaces them). */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        void setParameter(int index, float value, float previous) noexcept override;
        void clearState() noexcept override { ++clears; }
        void setTempoSync(bool on) noexcept override { ++tempoSyncCalls; }
        void setBypassed(bool b) noexcept override
        {
            ZntVoice::setBypassed(b);
            bypassCalls.push_back(b);
        }
        void settingsChanged() override { ++settingsChanges; }

        TestModule* testModule;
        std::array<int, 8> setParameterCalls{};
        std::array<float, 8> lastPrevious{};
        int clears = 0;
        int tempoSyncCalls = 0;
        int settingsChanges = 0;
        std::vector<bool> bypassCalls;
    };

    TestModule(Znt::IModuleHost* host, const std::string& uid, const Znt::ZntPluginInfo& info);
    ~TestModule() override;

    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    int getNumParameters() override { return 3 + kOwnParameters; }
    std::string getParameterName(int index) override;
    float getParameterDefaultValue(int index) override;
    int getNumInputChannels() override { return 2; }
    int getNumOutputChannels() override { return 2; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    void setBypassed(bool b) noexcept override
    {
        ++setBypassedCalls;
        ZntPlugin::setBypassed(b);
    }
    void announceRebuild() override { ++announcements; }
    void idle() override { ++idles; }
    bool clearsOnTransportStart() override { return true; }
    bool setState(const picojson::value& value) override
    {
        lastState = value;
        return ZntPlugin::setState(value);
    }
    void release() override
    {
        ++releases;
        ZntPlugin::release();
    }

    /** Active voice i as a test voice (null beyond). */
    Voice* activeVoice(int i);
    int activeVoiceCount();

    /** Counts of module destructions (all test modules). */
    static int destroyed;

    const Znt::ZntPluginInfo& info;
    int setBypassedCalls = 0;
    int announcements = 0;
    int idles = 0;
    int releases = 0;
    int voiceManagersBuilt = 0;
    /** The last full state given to setState. */
    picojson::value lastState;
};

/** A test module type with its own static descriptor. */
template <const Znt::ZntPluginInfo& Info>
class TestModuleOf : public TestModule
{
public:
    TestModuleOf(Znt::IModuleHost* host, const std::string& uid) : TestModule(host, uid, Info) {}
};

/** A settings object that counts its state calls. */
class TestSettings : public Znt::ZntPlugin::Settings
{
public:
    void getState(picojson::value& out) override { out = state; }
    bool setState(const picojson::value& value) override
    {
        state = value;
        ++reads;
        return true;
    }
    void resetToDefaults() override
    {
        state = picojson::value(picojson::object{});
        ++resets;
    }
    picojson::value state{picojson::object{}};
    int reads = 0;
    int resets = 0;
};

/** A modulation source with one settable output. */
class TestSource : public Tolvane::ModulationSource
{
public:
    explicit TestSource(Tolvane::ModulationLinkPool* pool) : ModulationSource(pool) {}
    float getValue(int) override { return value; }
    float value = 0.0f;
};

/** Descriptors of the registered test types (ids "tVoice", "tGlobal", "tBoth", "tFeedback",
    "tBus", "tIdle", "tPanel"). */
namespace TestInfos
{
extern const Znt::ZntPluginInfo voice;    // per-voice only (0x0008)
extern const Znt::ZntPluginInfo global;   // global levels only (0x0010)
extern const Znt::ZntPluginInfo both;     // both (0x0018)
extern const Znt::ZntPluginInfo feedback; // both, accepts a feedback plug-in (0x0118)
extern const Znt::ZntPluginInfo bus;      // bus, global (0x0090)
extern const Znt::ZntPluginInfo idle;     // both, idle calls, MIDI, transport (0x1858)
extern const Znt::ZntPluginInfo panel;    // both, panel version 2
} // namespace TestInfos

/** Registers the test types in the TestModule kind's factory (idempotent) and installs them as
    the feedback-effect creator. */
void registerTestModules();

/** A module of a test type, started, placed at level and with its voices built. */
TestModule* makeModule(Znt::IModuleHost* host, const std::string& typeId, const std::string& uid, std::uint8_t level);

using TestStack = Znt::ZntModuleStack<TestModule>;
using TestEffectsStack = Znt::EffectsStackOf<TestModule>;
} // namespace V3Test
