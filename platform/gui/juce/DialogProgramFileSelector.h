#pragma once

#include "platform/gui/CNewFileSelector.h"

#include <string>
#include <vector>

namespace Vgui
{
/** The file selector's backend on Linux: a blocking dialog program (zenity by default) run
    with an argument list, never through a shell, so titles and names pass verbatim. Its
    standard output holds the chosen paths, one per line ("|" between them with multiple
    selection); a non-zero exit or empty output means cancelled. A missing program cancels.
    Installed while an object lives. */
class DialogProgramFileSelector
{
public:
    explicit DialogProgramFileSelector(std::string program = "zenity");
    ~DialogProgramFileSelector();
    DialogProgramFileSelector(const DialogProgramFileSelector&) = delete;
    DialogProgramFileSelector& operator=(const DialogProgramFileSelector&) = delete;

    /** The argument list (program first) for a selector. */
    [[nodiscard]] std::vector<std::string> argumentsFor(const CNewFileSelector& selector) const;
    /** Runs the program and fills chosen; false when cancelled or it cannot run. */
    bool run(const CNewFileSelector& selector, std::vector<std::string>& chosen) const;

private:
    std::string program;
    CNewFileSelector::Backend previous;
};
} // namespace Vgui
