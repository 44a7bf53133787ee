#include "platform/gui/CNewFileSelector.h"

#include "platform/gui/ModalGuard.h"

#include <stdexcept>

namespace Vgui
{
namespace
{
CNewFileSelector::Backend& backend()
{
    static CNewFileSelector::Backend installed;
    return installed;
}
} // namespace

CNewFileSelector::Backend CNewFileSelector::setBackend(Backend b)
{
    return std::exchange(backend(), std::move(b));
}

bool CNewFileSelector::runModal()
{
    selected.clear();
    if (!backend())
        return false;
    ModalSession session;
    std::vector<std::string> chosen;
    if (!backend()(*this, chosen) || chosen.empty())
        return false;
    if (!multiple && chosen.size() > 1)
        chosen.resize(1);
    selected = std::move(chosen);
    return true;
}

ScriptedFileSelector::ScriptedFileSelector()
{
    previous = CNewFileSelector::setBackend([this](const CNewFileSelector& s, std::vector<std::string>& chosen) {
        runs.push_back({s.getStyle(), s.getTitle(), s.getInitialDirectory(), s.getDefaultSaveName(), s.getExtensions(), s.isMultiFileSelection()});
        if (failures > 0)
        {
            --failures;
            throw std::runtime_error("the file dialog could not be opened");
        }
        if (answers.empty())
            return false;
        chosen = std::move(answers.front());
        answers.erase(answers.begin());
        return !chosen.empty();
    });
}

ScriptedFileSelector::~ScriptedFileSelector()
{
    CNewFileSelector::setBackend(previous);
}
} // namespace Vgui
