#include "engine/instrument/InstrumentProject.h"

#include <algorithm>

namespace Znt
{
std::int64_t InstrumentProject::getModulationLinksPoolSize() const noexcept
{
    // Every record is allocated up front: a description cannot ask for an unbounded pool.
    constexpr std::int64_t kMaxPoolSize = std::int64_t{1} << 20;
    const picojson::value* v = Tolvane::Json::find(description, "modulationLinksPoolSize");
    if (v == nullptr || !(v->is<std::int64_t>() || v->is<double>()))
        return 512;
    return std::clamp<std::int64_t>(Tolvane::Json::getInt(description, "modulationLinksPoolSize", 512), 0, kMaxPoolSize);
}

const picojson::value* InstrumentProject::getOverrideSettings(const std::string& typeId) const noexcept
{
    const picojson::value* overrides = Tolvane::Json::find(description, "overrideSettings");
    return overrides != nullptr ? Tolvane::Json::find(*overrides, typeId) : nullptr;
}
} // namespace Znt
