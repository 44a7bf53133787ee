#include "platform/gui/PlatformFactory.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/FontRegistry.h"

#include <algorithm>

namespace Vgui
{
namespace
{
MemoryPlatformFactory& builtIn()
{
    static MemoryPlatformFactory factory;
    return factory;
}

IPlatformFactory* installed = nullptr;

class MemoryFont : public IPlatformFont
{
public:
    MemoryFont(std::string f, double s) : family(std::move(f)), size(s) {}
    std::string getFamily() const override { return family; }
    double getStringWidth(const std::string& text) const override { return 0.6 * size * static_cast<double>(text.size()); }
    double getAscent() const override { return 0.8 * size; }
    double getDescent() const override { return 0.2 * size; }

private:
    std::string family;
    double size;
};
} // namespace

IPlatformFactory& getPlatformFactory()
{
    return installed != nullptr ? *installed : builtIn();
}

IPlatformFactory* setPlatformFactory(IPlatformFactory* factory)
{
    return std::exchange(installed, factory);
}

MemoryPlatformBitmap::MemoryPlatformBitmap(int w, int h)
    : width(std::max(1, w)), height(std::max(1, h)),
      pixels(new std::uint32_t[static_cast<std::size_t>(width) * static_cast<std::size_t>(height)]())
{
}

std::shared_ptr<IPlatformBitmap> MemoryPlatformFactory::createBitmap(int w, int h)
{
    return std::make_shared<MemoryPlatformBitmap>(w, h);
}

std::unique_ptr<CDrawContext> MemoryPlatformFactory::createBitmapContext(CBitmap&)
{
    return nullptr;
}

std::shared_ptr<IPlatformFont> MemoryPlatformFactory::createFont(const std::string& family, double sizePoints, std::int32_t)
{
    return std::make_shared<MemoryFont>(family, sizePoints);
}
} // namespace Vgui
