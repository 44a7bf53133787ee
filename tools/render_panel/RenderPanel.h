#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Tolvane
{
/** The render-panel tool as a library entry: renders a JSON panel description with a skin
    offscreen (no display) into a PNG, after optional mouse, key and clock steps.
    args are the command-line arguments without the program name. Returns the exit status:
    0 on success, 2 on a usage error, 1 on any other failure (each with a message on err). */
int runRenderPanel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
} // namespace Tolvane
