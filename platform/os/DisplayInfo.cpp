#include "platform/os/DisplayInfo.h"

#include <atomic>

namespace Tolvane::Platform
{
namespace
{
std::atomic<DisplaySizeSource> installedSource{nullptr};
} // namespace

std::optional<DisplaySize> getMainDisplaySize()
{
    const DisplaySizeSource source = installedSource.load();
    if (source == nullptr)
        return std::nullopt;
    const auto size = source();
    if (!size || size->width <= 0 || size->height <= 0)
        return std::nullopt;
    return size;
}

DisplaySizeSource setDisplaySizeSource(DisplaySizeSource source) noexcept
{
    return installedSource.exchange(source);
}
} // namespace Tolvane::Platform
