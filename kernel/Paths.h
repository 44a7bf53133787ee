#pragma once

#include <string>
#include <string_view>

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

/** Whether path stays below the folder it is read in: no NUL, not absolute, no ".." step
    (either slash separates steps). An empty path passes. */
inline bool isSafeRelativePath(std::string_view path) noexcept
{
    if (path.find('\0') != std::string_view::npos)
        return false;
    if (!path.empty() && (path.front() == '/' || path.front() == '\\'))
        return false;
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}
} // namespace Tolvane
