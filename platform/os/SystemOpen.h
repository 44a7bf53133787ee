#pragma once

#include <string>

namespace Tolvane::Platform
{
/** Opens a file, folder or address with the desktop's default application ("xdg-open").
    Same as openWithProgram("xdg-open", target). */
bool openWithSystem(const std::string& target);

/** Runs program (looked up in PATH) with target as its only argument and waits for it to exit.
    No shell is involved, so quotes, "$(...)", backticks and ';' in target are plain characters.
    A target that begins with '-' is passed as "./<target>" so that it cannot be read as an
    option. Returns true when the program exited with status 0; false for an empty target,
    one holding a NUL byte, a program that cannot be started, or any other exit. */
bool openWithProgram(const std::string& program, const std::string& target);
} // namespace Tolvane::Platform
