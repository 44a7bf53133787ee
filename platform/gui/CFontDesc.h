#pragma once

#include "platform/gui/CBaseObject.h"
#include "platform/gui/PlatformFactory.h"

#include <memory>
#include <string>

namespace Vgui
{
/** A font description: name, size in points (a point is one pixel at scale 1; the backend
    converts to its own line height) and style bits (kBoldFace 2, kItalicFace 4,
    kUnderlineFace 8, kStrikethroughFace 16). Its platform font is made on first use through
    the font registry, which never fails: an unknown name gets the default sans. */
class CFontDesc : public CBaseObject
{
public:
    CFontDesc(std::string name = "", CCoord size = 12, std::int32_t style = kNormalFace)
        : name(std::move(name)), size(size), style(style) {}

    [[nodiscard]] const std::string& getName() const noexcept { return name; }
    [[nodiscard]] CCoord getSize() const noexcept { return size; }
    [[nodiscard]] std::int32_t getStyle() const noexcept { return style; }
    void setName(std::string n) { name = std::move(n); platformFont.reset(); }
    void setSize(CCoord s) { size = s; platformFont.reset(); }
    void setStyle(std::int32_t s) { style = s; platformFont.reset(); }

    /** The typeface used to draw, made once; never null. */
    [[nodiscard]] virtual IPlatformFont* getPlatformFont();

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CFontDesc") == 0 || CBaseObject::isTypeOf(s); }
    CBaseObject* newCopy() const override { return new CFontDesc(name, size, style); }

protected:
    std::shared_ptr<IPlatformFont> platformFont;

private:
    std::string name;
    CCoord size;
    std::int32_t style;
};
} // namespace Vgui
