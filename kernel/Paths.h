#pragma once

#include <string>

namespace Tolvane
{
/** Joins name to the folder base, in place, and returns base. A name that begins with "/" is
    absolute and replaces base; otherwise a "/" goes between the two unless base is empty or
    already ends in one. */
inline std::string& joinPath(std::string& base, const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        base.clear();
    else if (!base.empty() && base.back() != '/')
        base += '/';
    base += name;
    return base;
}
} // namespace Tolvane
