#pragma once

#include "platform/gui/CBitmap.h"

#include <cstdlib>

namespace V3Test
{
/** Pixel probes for rendered images: where a colour lies, where ink lies, what changed.
    They compare pixels with a tolerance instead of golden images, so font hinting and
    anti-aliasing differences between machines do not break them. Header-only on Vgui::CBitmap. */
namespace PixelProbes
{
/** True when the premultiplied pixel p is within tolerance of colour c (premultiplied too). */
inline bool near(const Vgui::CColor& p, const Vgui::CColor& c, int tolerance)
{
    const auto m = [&](std::uint8_t v) { return (v * c.alpha + 127) / 255; };
    return std::abs(p.red - m(c.red)) <= tolerance && std::abs(p.green - m(c.green)) <= tolerance
           && std::abs(p.blue - m(c.blue)) <= tolerance && std::abs(p.alpha - c.alpha) <= tolerance;
}

struct Box
{
    int left = 0, top = 0, right = 0, bottom = 0; ///< right and bottom exclusive
    long count = 0;                                ///< matching pixels
    [[nodiscard]] bool empty() const { return count == 0; }
    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
};

template <typename Match>
Box boxWhere(const Vgui::CBitmap& b, Match match)
{
    Box box{1 << 30, 1 << 30, -1, -1, 0};
    for (int y = 0; y < static_cast<int>(b.getHeight()); ++y)
        for (int x = 0; x < static_cast<int>(b.getWidth()); ++x)
            if (match(x, y))
            {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
                ++box.count;
            }
    if (box.count == 0)
        box = {};
    return box;
}

/** Bounding box of the pixels of colour c. */
inline Box boundingBoxOf(const Vgui::CBitmap& b, const Vgui::CColor& c, int tolerance = 2)
{
    return boxWhere(b, [&](int x, int y) { return near(b.getPixel(x, y), c, tolerance); });
}

/** Bounding box of the ink: pixels that differ from the background by more than tolerance. */
inline Box inkBounds(const Vgui::CBitmap& b, const Vgui::CColor& background, int tolerance = 8)
{
    return boxWhere(b, [&](int x, int y) { return !near(b.getPixel(x, y), background, tolerance); });
}

/** Ink (as inkBounds) outside the rectangle [l, t, r, b). */
inline long inkOutside(const Vgui::CBitmap& b, const Vgui::CColor& background, int l, int t, int r, int bottom, int tolerance = 8)
{
    return boxWhere(b, [&](int x, int y) {
               return (x < l || x >= r || y < t || y >= bottom) && !near(b.getPixel(x, y), background, tolerance);
           }).count;
}

/** Bounding box of the pixels that differ between two renders of the same size. */
inline Box changedPixels(const Vgui::CBitmap& a, const Vgui::CBitmap& b, int tolerance = 0)
{
    return boxWhere(a, [&](int x, int y) {
        const Vgui::CColor p = a.getPixel(x, y), q = b.getPixel(x, y);
        return std::abs(p.red - q.red) > tolerance || std::abs(p.green - q.green) > tolerance
               || std::abs(p.blue - q.blue) > tolerance || std::abs(p.alpha - q.alpha) > tolerance;
    });
}
} // namespace PixelProbes
} // namespace V3Test
