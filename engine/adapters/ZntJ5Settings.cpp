#include "engine/adapters/ZntJ5Settings.h"

#include "kernel/Json.h"

namespace Znt
{
void ZntJ5Settings::save(picojson::value& out) const
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    auto& object = out.get<picojson::object>();
    object[stopKey] = picojson::value(clearsOnTransportStop());
    object[startKey] = picojson::value(clearsOnTransportStart());
}

bool ZntJ5Settings::load(const picojson::value& value)
{
    setClearOnTransportStop(Tolvane::Json::getBool(value, stopKey, false));
    setClearOnTransportStart(Tolvane::Json::getBool(value, startKey, false));
    return true;
}

void ZntJ5Settings::reset() noexcept
{
    setClearOnTransportStop(false);
    setClearOnTransportStart(false);
}
} // namespace Znt
