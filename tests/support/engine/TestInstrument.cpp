#include "tests/support/engine/TestInstrument.h"

#include "engine/modules/ZntPlugin.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <thread>

namespace V3Test
{
void TestTempoDivisions::getState(picojson::value& out) const
{
    picojson::array entries;
    for (int i = 0; i < count; ++i)
        entries.emplace_back(static_cast<std::int64_t>(i + 1));
    out = picojson::value(std::move(entries));
}

bool TestTempoDivisions::setState(const picojson::value& array)
{
    if (!array.is<picojson::array>() || array.get<picojson::array>().empty())
        return false;
    count = static_cast<int>(array.get<picojson::array>().size());
    return true;
}

int TestTempoDivisions::findDivision(float key) const
{
    const int i = static_cast<int>(key) - 1;
    return i >= 0 && i < count ? i : -1;
}

int TestTempoDivisions::select(float value) const noexcept
{
    const float scaled = static_cast<float>(count - 1) * value;
    return std::clamp(static_cast<int>(std::lround(std::isfinite(scaled) ? scaled : 0.0f)), 0, count - 1);
}

TestInstrument::TestInstrument()
{
    registry.setRenameFunction([](const std::string& taken) { return taken + "_"; });
    settings.maxPolyphony = 4;
    settings.voiceManagerPolyphonyScaling = 2;
    answers.subscribe(hub.deleteModuleRequested, [this](const std::string& uid) {
        auto* module = dynamic_cast<Znt::ZntPlugin*>(registry.findPlugin(uid));
        Znt::ZntPlugin* detached = nullptr;
        if (module != nullptr)
            for (auto& detach : detachers)
                if ((detached = detach(uid)) != nullptr)
                    break;
        hub.moduleRemoved(uid);
        if (detached != nullptr)
            detached->destroy();
    });
}

TestInstrument::~TestInstrument() = default;

const picojson::value* TestInstrument::getOverrideSettings(const std::string& moduleTypeId) const
{
    return Tolvane::Json::find(overrideSettings, moduleTypeId);
}

std::unique_ptr<Znt::ITempoDivisions> TestInstrument::createTempoDivisions()
{
    return hasProject ? std::make_unique<TestTempoDivisions>(1) : nullptr;
}

void TestInstrument::registerModule(Znt::ZntPlugin* module)
{
    if (module->getPluginInfo().has(Znt::ZntPluginInfo::FLAG_BUS) &&
        std::find(registeredBuses.begin(), registeredBuses.end(), module) == registeredBuses.end())
        registeredBuses.push_back(module);
}

void TestInstrument::unregisterModule(Znt::ZntPlugin* module)
{
    std::erase(registeredBuses, module);
    unregistered.push_back(module);
}

Znt::ZntPlugin* TestInstrument::duplicateModule(Znt::ZntPlugin* module)
{
    return duplicator ? duplicator(module) : nullptr;
}

void TestInstrument::beginRenderSuspension() noexcept
{
    ++suspensionDepth;
    ++suspensions;
    gate.fetch_add(1);
    while (rendering.load())
        std::this_thread::yield();
}

void TestInstrument::endRenderSuspension() noexcept
{
    gate.fetch_sub(1);
    --suspensionDepth;
}

bool TestInstrument::enterRender() noexcept
{
    rendering.store(true);
    if (gate.load() == 0)
        return true;
    rendering.store(false);
    return false;
}

std::string TestInstrument::generateUid()
{
    // The kernel's rule on a clock the test drives: a text equal to the last one waits 500 ms.
    auto format = [this] {
        const std::time_t seconds = static_cast<std::time_t>(clockMs / 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
        return std::string(text);
    };
    std::string uid = format();
    while (uid == lastUid)
    {
        ++uidWaits;
        clockMs += 500;
        uid = format();
    }
    lastUid = uid;
    return uid;
}
} // namespace V3Test
