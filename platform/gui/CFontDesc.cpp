#include "platform/gui/CFontDesc.h"

#include "platform/gui/FontRegistry.h"

namespace Vgui
{
IPlatformFont* CFontDesc::getPlatformFont()
{
    if (!platformFont)
    {
        const std::string family = FontRegistry::instance().resolveFamily(name);
        platformFont = getPlatformFactory().createFont(family, size, style);
    }
    return platformFont.get();
}
} // namespace Vgui
