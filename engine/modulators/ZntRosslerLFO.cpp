#include "engine/modulators/ZntRosslerLFO.h"

#include <cmath>

namespace Znt
{
void RosslerLfoValues::load(const picojson::value& object)
{
    *this = RosslerLfoValues();
    loadRange(object);
    a = Tolvane::Json::getFloat(object, "a", a);
    b = Tolvane::Json::getFloat(object, "b", b);
    c = Tolvane::Json::getFloat(object, "c", c);
}

void RosslerLfoValues::save(picojson::object& object) const
{
    saveRange(object);
    object["a"] = Tolvane::Json::number(a);
    object["b"] = Tolvane::Json::number(b);
    object["c"] = Tolvane::Json::number(c);
}

ZntRosslerLFO::Voice::Voice(ZntRosslerLFO* owner) : ChaoticVoice(owner) { resetState(); }

float ZntRosslerLFO::Voice::maxStep() const noexcept
{
    // Near x = 0 the z equation multiplies z by about 1 - step c per block.
    return 0.2f / std::max(std::fabs(c), 1.0f);
}

void ZntRosslerLFO::Voice::notifyHook() noexcept
{
    const float x0 = x;
    const float y0 = y;
    const float z0 = z;
    x = ((-z0) - y0) * step + x0;
    y = (a * y0 + x0) * step + y0;
    z = ((x0 - c) * z0 + b) * step + z0;
    keepFinite();
}

float ZntRosslerLFO::Voice::getValue(int output) noexcept
{
    switch (output)
    {
    case 0: return window(x);
    case 1: return window(y);
    case 2: return window(z - 0.5f);
    default: return 0.0f;
    }
}

void ZntRosslerLFO::Voice::settingsChanged()
{
    auto s = lfo->getChaoticSettings().read();
    a = s->a;
    b = s->b;
    c = s->c;
    s.release();
    updateStep();
}

const ZntPluginInfo& ZntRosslerLFO::info()
{
    static const ZntPluginInfo i{"RosslerLfo", "Rossler LFO", "LFOs", 0x1E, 0, 0.1f};
    return i;
}

ZntRosslerLFO::ZntRosslerLFO(IModuleHost* host, const std::string& uid) : ChaoticLfo(host, uid) {}

const ZntPluginInfo& ZntRosslerLFO::getPluginInfo() const noexcept { return info(); }

std::string ZntRosslerLFO::getModulationOutputName(int output)
{
    static const char* const names[] = {"v1", "v2", "v3"};
    return output >= 0 && output < 3 ? names[output] : std::string();
}
} // namespace Znt
