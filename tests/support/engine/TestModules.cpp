#include "tests/support/engine/TestModules.h"

#include "kernel/IVoiceManager.h"

namespace V3Test
{
namespace TestInfos
{
const Znt::ZntPluginInfo voice{"tVoice", "Test Voice", "Tests", 0x0008, 0, 0.1f};
const Znt::ZntPluginInfo global{"tGlobal", "Test Global", "Tests", 0x0010, 0, 0.2f};
const Znt::ZntPluginInfo both{"tBoth", "Test Both", "Tests", 0x0018, 0, 0.1f};
const Znt::ZntPluginInfo feedback{"tFeedback", "Test Feedback", "Tests", 0x0118, 0, 0.25f};
const Znt::ZntPluginInfo bus{"tBus", "Test Bus", "Tests", 0x0090, 0, 0.1f};
const Znt::ZntPluginInfo idle{"tIdle", "Test Idle", "Tests", 0x1858, 0, 0.1f};
const Znt::ZntPluginInfo panel{"tPanel", "Test Panel", "Tests", 0x0018, 2, 0.1f};
} // namespace TestInfos

int TestModule::destroyed = 0;

bool TestModule::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    const float level = getModulatedValue(kLevel);
    for (int c = 0; c < 2; ++c)
        for (int i = offset; i < offset + count; ++i)
            outputs[c][i] += level;
    return !isFinished();
}

void TestModule::Voice::setParameter(int index, float value, float previous) noexcept
{
    if (index >= 0 && index < static_cast<int>(setParameterCalls.size()))
    {
        ++setParameterCalls[static_cast<std::size_t>(index)];
        lastPrevious[static_cast<std::size_t>(index)] = previous;
    }
}

TestModule::TestModule(Znt::IModuleHost* host, const std::string& uid, const Znt::ZntPluginInfo& info)
    : ZntPlugin(host, uid), info(info)
{
}

TestModule::~TestModule() { ++destroyed; }

std::string TestModule::getParameterName(int index)
{
    if (index == kLevel)
        return "Level";
    if (index == kLevel + 1)
        return "Shape";
    return ZntPlugin::getParameterName(index);
}

float TestModule::getParameterDefaultValue(int index)
{
    if (index == kLevel)
        return 0.25f;
    if (index == kLevel + 1)
        return 0.5f;
    return ZntPlugin::getParameterDefaultValue(index);
}

std::unique_ptr<Tolvane::IVoiceManager> TestModule::createVoiceManager()
{
    ++voiceManagersBuilt;
    const int voices = getProcessingLevel() != 0 ? 1 : getMaxVoices();
    return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, voices);
}

TestModule::Voice* TestModule::activeVoice(int i)
{
    auto manager = readVoiceManager();
    return manager ? static_cast<Voice*>(manager->getVoice(i)) : nullptr;
}

int TestModule::activeVoiceCount()
{
    auto manager = readVoiceManager();
    return manager ? manager->getNumActiveVoices() : 0;
}

void registerTestModules()
{
    Znt::registerModuleType<TestModule, TestModuleOf<TestInfos::voice>>(TestInfos::voice);
    Znt::registerModuleType<TestModule, TestModuleOf<TestInfos::global>>(TestInfos::global);
    Znt::registerModuleType<TestModule, TestModuleOf<TestInfos::both>>(TestInfos::both);
    Znt::registerModuleType<TestModule, TestModuleOf<TestInfos::feedback>>(TestInfos::feedback);
    Znt::registerModuleType<TestModule, TestModuleOf<TestInfos::bus>>(TestInfos::bus);
    Znt::registerModuleType<TestModule, TestModuleOf<TestInfos::idle>>(TestInfos::idle);
    Znt::registerModuleType<TestModule, TestModuleOf<TestInfos::panel>>(TestInfos::panel);
    Znt::ZntPlugin::setFeedbackEffectCreator([](const std::string& id, Znt::IModuleHost* host, const std::string& uid) -> Znt::ZntPlugin* {
        return Znt::ModuleFactory<TestModule>::instance()->createPlugin(id, host, uid);
    });
}

TestModule* makeModule(Znt::IModuleHost* host, const std::string& typeId, const std::string& uid, std::uint8_t level)
{
    registerTestModules();
    TestModule* module = Znt::ModuleFactory<TestModule>::instance()->createPlugin(typeId, host, uid);
    if (module == nullptr)
        return nullptr;
    module->setInstrument(host);
    module->start();
    module->setProcessingLevel(level);
    module->rebuildVoices(false, true);
    return module;
}
} // namespace V3Test
