#pragma once

#include "kernel/Json.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace Znt
{
/** True when value is an object that holds key with a member of kind T exactly: a number
    (double) is not an integer (std::int64_t) and an integer is not a number. Never throws. */
template <typename T>
[[nodiscard]] bool jsonHasMember(const picojson::value& value, const std::string& key) noexcept
{
    const picojson::value* member = Tolvane::Json::find(value, key);
    if (member == nullptr)
        return false;
    if constexpr (std::is_same_v<T, double>)
        return member->is<double>() && !member->is<std::int64_t>();
    else
        return member->is<T>();
}
} // namespace Znt
