#include "engine/instrument/InstrumentServices.h"

#include <algorithm>

namespace Znt
{
bool isContentRelativePathSafe(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    if (path.size() >= 2 && path[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end - start == 2 && path.compare(start, 2, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}
} // namespace Znt
