#include "engine/effects/ZeroCrossingExtractorEffect.h"

#include "engine/effects/PassThroughEffect.h"
#include "engine/modules/ModuleTable.h"

namespace Znt
{
const ZntPluginInfo ZeroCrossingExtractorEffect::info = makePluginInfo(*findModuleRow("@ZCEXT"));

void ZeroCrossingExtractorEffect::ZeroCrossingExtractorSettings::getState(picojson::value& out)
{
    picojson::object object;
    object["sourceSelection"] = picojson::value(sourceSelection.load(std::memory_order_relaxed));
    out = picojson::value(std::move(object));
}

bool ZeroCrossingExtractorEffect::ZeroCrossingExtractorSettings::setState(const picojson::value& value)
{
    resetToDefaults();
    sourceSelection.store(Tolvane::Json::getInt(value, "sourceSelection", 0), std::memory_order_relaxed);
    return true;
}

bool ZeroCrossingExtractorEffect::Voice::render(float** inputs, float**, int, int) noexcept
{
    const auto selection = static_cast<std::int32_t>(effect->getSourceSelection());
    float x = 0.0f;
    switch (selection)
    {
    case 0: x = inputs[0][0]; break;
    case 1: x = inputs[1][0]; break;
    case 2: x = inputs[0][0] + inputs[1][0]; break;
    default: break;
    }
    if (effect->getNumOutputs() > 0)
        effect->setOutputValue(0, x > 0.0f ? 1.0f : 0.0f);
    return true;
}

ZeroCrossingExtractorEffect::ZeroCrossingExtractorEffect(IModuleHost* host, const std::string& uid)
    : ZntEffect(host, uid), ZntQmodSource()
{
    addOutput("ZeroCrossings", 0.0f);
    settingsObject = std::make_unique<ZeroCrossingExtractorSettings>();
    settings = settingsObject.get();
}

ZeroCrossingExtractorEffect::~ZeroCrossingExtractorEffect()
{
    // The voices read the settings and write the outputs: they go before either.
    deleteVoiceManager();
    settings = nullptr;
    settingsObject.reset();
}

std::unique_ptr<Tolvane::IVoiceManager> ZeroCrossingExtractorEffect::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}
} // namespace Znt
