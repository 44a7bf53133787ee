// The sampler's script members, kept apart so that only this file needs the script host.
#include "engine/sampler/SamplerEngine.h"

#include "engine/script/ScriptBinding.h"
#include "engine/script/api/ModuleScriptApi.h"

#include <algorithm>
#include <cmath>

namespace Znt::Sampler
{
namespace
{
/** A script's frame number as an integer: a NaN reads as 0 and a value past the 64-bit range
    as its end (a plain cast of either is undefined). */
std::int64_t frameOf(double frame) noexcept
{
    if (std::isnan(frame))
        return 0;
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(frame, -limit, limit));
}

std::string scriptMultisample(Engine* e)
{
    return e->getMultisample();
}
void scriptSetMultisample(Engine* e, std::string path)
{
    // A path that does not load is kept all the same: the state saves what the script set.
    (void)e->setMultisample(path);
}
int scriptNumRegions(Engine* e)
{
    return e->getNumRegions();
}
double scriptBaseKeyMode(Engine* e)
{
    return static_cast<double>(e->getBaseKeyMode());
}
void scriptSetBaseKeyMode(Engine* e, std::int32_t mode)
{
    e->setBaseKeyMode(mode);
}
double scriptGetSampleStart(Engine* e, std::int32_t region)
{
    return static_cast<double>(e->getSampleStart(region));
}
void scriptSetSampleStart(Engine* e, std::int32_t region, double frame)
{
    e->setSampleStart(region, frameOf(frame));
}
double scriptGetSampleEnd(Engine* e, std::int32_t region)
{
    return static_cast<double>(e->getSampleEnd(region));
}
void scriptSetSampleEnd(Engine* e, std::int32_t region, double frame)
{
    e->setSampleEnd(region, frameOf(frame));
}
ScriptJsonText scriptGetRegion(Engine* e, std::int32_t index)
{
    return ScriptJsonText{e->getRegion(index).serialize()};
}
std::int32_t scriptAddRegion(Engine* e, ScriptJsonText region)
{
    picojson::value ignored;
    return e->addRegion(ignored);
}
bool scriptAudition(Engine* e, ScriptJsonText what)
{
    return e->audition(picojson::value());
}
} // namespace

void Engine::registerScriptApi(duk_hthread* ctx)
{
    using namespace ScriptBinding;
    registerProperty<Engine>(ctx, "multisample", &scriptMultisample, &scriptSetMultisample);
    registerProperty<Engine>(ctx, "numRegions", &scriptNumRegions, nullptr);
    registerProperty<Engine>(ctx, "baseKeyMode", &scriptBaseKeyMode, &scriptSetBaseKeyMode);
    registerMethod(ctx, "getSampleStart", &scriptGetSampleStart);
    registerMethod(ctx, "setSampleStart", &scriptSetSampleStart);
    registerMethod(ctx, "getSampleEnd", &scriptGetSampleEnd);
    registerMethod(ctx, "setSampleEnd", &scriptSetSampleEnd);
    registerMethod(ctx, "getRegion", &scriptGetRegion);
    registerMethod(ctx, "addRegion", &scriptAddRegion);
    registerMethod(ctx, "audition", &scriptAudition);
}
} // namespace Znt::Sampler
