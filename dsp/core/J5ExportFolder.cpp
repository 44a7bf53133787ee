#include "J5ExportFolder.h"

namespace Olvex::J5M
{
J5ExportFolder* J5ExportFolder::of(xvDSP_Parent* parent) noexcept
{
    if (!parent)
        return nullptr;
    std::int64_t size = 0;
    return static_cast<J5ExportFolder*>(const_cast<void*>(parent->getData(key, &size)));
}

bool isSafeExportName(std::string_view name) noexcept
{
    if (name.empty() || name.size() > 255 || name.find('\0') != std::string_view::npos || name.front() == '/' || name.front() == '\\')
        return false;
    std::size_t start = 0;
    while (start <= name.size())
    {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}
} // namespace Olvex::J5M
