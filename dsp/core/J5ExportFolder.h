#pragma once

#include "dsp/core/xvDSP.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Olvex::J5M
{
/** The folder a node writes the files its user asks for into (a recorded loop, a captured
    distortion profile), as its owner offers it: a parent answers getData(key) with its
    J5ExportFolder. The owner writes each file whole or not at all, through the system's
    atomic-write helper, and creates the folder on demand. Main thread. */
class J5ExportFolder
{
public:
    static constexpr std::int32_t key = fourCC("J5ex");

    virtual ~J5ExportFolder() = default;

    /** The folder, for messages. */
    [[nodiscard]] virtual std::string path() const = 0;
    /** Writes bytes as the file name names inside the folder; false, with error set to a
        sentence, when the name is refused (see isSafeExportName) or the write failed. */
    virtual bool writeFile(std::string_view name, std::string_view bytes, std::string& error) = 0;

    /** The parent's export folder, or null when it offers none (nothing is then written). */
    [[nodiscard]] static J5ExportFolder* of(xvDSP_Parent* parent) noexcept;
};

/** A file name that stays inside the folder it is given relative to: not empty, at most 255
    bytes, no NUL, not absolute ('/' or '\\' first), and no component that is empty, "." or
    "..", with either separator. */
[[nodiscard]] bool isSafeExportName(std::string_view name) noexcept;
} // namespace Olvex::J5M
