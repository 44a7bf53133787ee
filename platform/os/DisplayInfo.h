#pragma once

#include <optional>

namespace Tolvane::Platform
{
/** Size of a display in physical pixels. */
struct DisplaySize
{
    int width = 0;
    int height = 0;

    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

/** Where the main display's size comes from. Returns nothing when it cannot tell. */
using DisplaySizeSource = std::optional<DisplaySize> (*)();

/** The main display's size in pixels, for the editor scale choice; nothing when unknown
    (no backend installed, no display, or a size that is not positive). Main thread. */
[[nodiscard]] std::optional<DisplaySize> getMainDisplaySize();

/** Installs the backend getMainDisplaySize asks and returns the previous one; null restores
    the default, which always answers "unknown". The plug-in installs the JUCE display list. */
DisplaySizeSource setDisplaySizeSource(DisplaySizeSource source) noexcept;
} // namespace Tolvane::Platform
