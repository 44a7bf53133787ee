#include "ui/panels/EngineItemHost.h"

#include "ui/panels/CustomPluginUI.h"

namespace Znt
{
EngineItemHost* engineHostOf(const Tolvane::CustomPanelItem& item) noexcept
{
    const Tolvane::CustomPluginUI* owner = item.getOwner();
    return owner != nullptr ? dynamic_cast<EngineItemHost*>(owner->getHost()) : nullptr;
}
} // namespace Znt
