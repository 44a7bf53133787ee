#include "engine/modulators/ZntLorenzLFO.h"

namespace Znt
{
void LorenzLfoValues::load(const picojson::value& object)
{
    *this = LorenzLfoValues();
    loadRange(object);
    sigma = Tolvane::Json::getFloat(object, "sigma", sigma);
    r = Tolvane::Json::getFloat(object, "r", r);
    b = Tolvane::Json::getFloat(object, "b", b);
}

void LorenzLfoValues::save(picojson::object& object) const
{
    saveRange(object);
    object["sigma"] = Tolvane::Json::number(sigma);
    object["r"] = Tolvane::Json::number(r);
    object["b"] = Tolvane::Json::number(b);
}

ZntLorenzLFO::Voice::Voice(ZntLorenzLFO* owner) : ChaoticVoice(owner) { resetState(); }

void ZntLorenzLFO::Voice::notifyHook() noexcept
{
    const float h = step * 0.03125f;
    for (int i = 0; i < 32; ++i)
    {
        const float x0 = x;
        const float y0 = y;
        const float z0 = z;
        x = x0 + ((y0 - x0) * sigma) * h;
        y = y0 + ((x0 * r - y0) - x0 * z0) * h;
        z = z0 + (x0 * y0 - b * z0) * h;
    }
    keepFinite();
}

float ZntLorenzLFO::Voice::getValue(int output) noexcept
{
    switch (output)
    {
    case 0: return window(x);
    case 1: return window(y);
    case 2: return window(z);
    default: return 0.0f;
    }
}

void ZntLorenzLFO::Voice::settingsChanged()
{
    auto s = lfo->getChaoticSettings().read();
    sigma = s->sigma;
    r = s->r;
    b = s->b;
    s.release();
    updateStep();
}

const ZntPluginInfo& ZntLorenzLFO::info()
{
    static const ZntPluginInfo i{"LorenzLfo", "Lorenz LFO", "LFOs", 0x1E, 0, 0.1f};
    return i;
}

ZntLorenzLFO::ZntLorenzLFO(IModuleHost* host, const std::string& uid) : ChaoticLfo(host, uid) {}

const ZntPluginInfo& ZntLorenzLFO::getPluginInfo() const noexcept { return info(); }

std::string ZntLorenzLFO::getModulationOutputName(int output)
{
    if (output == 0)
        return "V1";
    if (output == 1)
        return "V2";
    return {};
}
} // namespace Znt
