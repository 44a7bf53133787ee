#pragma once

#include "platform/gui/CBaseObject.h"
#include "platform/gui/PlatformFactory.h"

#include <memory>
#include <string>

namespace Vgui
{
/** A bitmap: decoded from a PNG file or bytes, or made empty to draw into. Pixels are
    premultiplied ARGB words reached through getPlatformBitmap (for fast point drawing and
    filters). A bitmap that failed to decode has no platform bitmap; the factories below
    return null for those instead. */
class CBitmap : public CBaseObject
{
public:
    /** An empty, transparent bitmap of width x height pixels. */
    CBitmap(CCoord width, CCoord height);
    explicit CBitmap(std::shared_ptr<IPlatformBitmap> platformBitmap);

    /** Decodes a PNG file; null (never a throw) when it cannot be read or decoded. */
    [[nodiscard]] static SharedPointer<CBitmap> fromFile(const std::string& path);
    /** Decodes PNG bytes; null when they do not decode. */
    [[nodiscard]] static SharedPointer<CBitmap> fromMemory(const void* bytes, std::size_t size);

    [[nodiscard]] CCoord getWidth() const;
    [[nodiscard]] CCoord getHeight() const;
    [[nodiscard]] CPoint getSize() const { return {getWidth(), getHeight()}; }
    [[nodiscard]] IPlatformBitmap* getPlatformBitmap() const noexcept { return platform.get(); }
    [[nodiscard]] const std::shared_ptr<IPlatformBitmap>& sharedPlatformBitmap() const noexcept { return platform; }
    /** Replaces the pixels (a filter's result). */
    void setPlatformBitmap(std::shared_ptr<IPlatformBitmap> p) { platform = std::move(p); }

    /** Premultiplied pixel at (x, y); transparent outside. */
    [[nodiscard]] CColor getPixel(int x, int y) const;
    /** Sets a pixel from an unpremultiplied colour; ignored outside. */
    void setPixel(int x, int y, const CColor& c);

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CBitmap") == 0 || CBaseObject::isTypeOf(s); }

private:
    std::shared_ptr<IPlatformBitmap> platform;
};

/** Packs an unpremultiplied colour as a premultiplied ARGB word. */
[[nodiscard]] std::uint32_t premultipliedArgb(const CColor& c) noexcept;
/** Unpacks a premultiplied ARGB word as a colour (still premultiplied). */
[[nodiscard]] CColor colorFromArgb(std::uint32_t argb) noexcept;

/** The "Box Blur" filter: a separable box blur of the given radius in pixels over the
    bitmap's pixels. The result is a new bitmap; the source (possibly shared, for example
    cached by the skin) is never blurred in place. Null for a bitmap without pixels. */
[[nodiscard]] SharedPointer<CBitmap> boxBlur(const CBitmap& source, int radius);
} // namespace Vgui
