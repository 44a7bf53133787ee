#pragma once

// The one place that includes picojson. The v3_json target defines PICOJSON_USE_INT64
// for every translation unit, so all of them agree on the layout of picojson::value.
#ifndef PICOJSON_USE_INT64
#error "Link the v3_json target: picojson must be built with PICOJSON_USE_INT64"
#endif

#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace Tolvane::Json
{
/** A JSON number for writing. picojson throws on inf and NaN, and JSON has no text for them,
    so they are written as 0: a state with one bad value still saves. */
inline picojson::value number(double v)
{
    return picojson::value(std::isfinite(v) ? v : 0.0);
}

/** Kind-checked reads: a missing member or a member of another kind gives the default.
    picojson's get<T>() asserts on a wrong kind, so outside data is only read through these. */
inline const picojson::value* find(const picojson::value& object, const std::string& key) noexcept
{
    if (!object.is<picojson::object>())
        return nullptr;
    const auto& o = object.get<picojson::object>();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

/** Numbers stored as integers or doubles both read as double. Non-finite values never occur
    in parsed JSON, so no check is needed here. */
inline double getNumber(const picojson::value& object, const std::string& key, double def) noexcept
{
    const auto* v = find(object, key);
    if (v == nullptr)
        return def;
    if (v->is<std::int64_t>())
        return static_cast<double>(v->get<std::int64_t>());
    if (v->is<double>())
        return v->get<double>();
    return def;
}

/** A float member: a number outside the float range (which would become infinite) or of
    another kind gives the default. */
inline float getFloat(const picojson::value& object, const std::string& key, float def) noexcept
{
    const auto v = static_cast<float>(getNumber(object, key, def));
    return std::isfinite(v) ? v : def;
}

inline std::int64_t getInt(const picojson::value& object, const std::string& key, std::int64_t def) noexcept
{
    const auto* v = find(object, key);
    if (v == nullptr)
        return def;
    if (v->is<std::int64_t>())
        return v->get<std::int64_t>();
    if (v->is<double>())
    {
        const double d = v->get<double>();
        if (d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return def;
}

inline bool getBool(const picojson::value& object, const std::string& key, bool def) noexcept
{
    const auto* v = find(object, key);
    return (v != nullptr && v->is<bool>()) ? v->get<bool>() : def;
}

inline std::string getString(const picojson::value& object, const std::string& key, const std::string& def)
{
    const auto* v = find(object, key);
    return (v != nullptr && v->is<std::string>()) ? v->get<std::string>() : def;
}

/** Pointer to a member of the given kind, or null. */
template <typename T>
const T* getAs(const picojson::value& object, const std::string& key) noexcept
{
    const auto* v = find(object, key);
    return (v != nullptr && v->is<T>()) ? &v->get<T>() : nullptr;
}
} // namespace Tolvane::Json
