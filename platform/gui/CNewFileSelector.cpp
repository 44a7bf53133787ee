#include "platform/gui/CNewFileSelector.h"

#include "platform/gui/ModalGuard.h"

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
} // namespace Vgui
