#include "platform/gui/CBitmap.h"

#include "platform/base/RegularFile.h"

#include <algorithm>
#include <vector>

namespace Vgui
{
CBitmap::CBitmap(CCoord width, CCoord height)
    : platform(getPlatformFactory().createBitmap(static_cast<int>(width), static_cast<int>(height)))
{
}

CBitmap::CBitmap(std::shared_ptr<IPlatformBitmap> platformBitmap) : platform(std::move(platformBitmap)) {}

SharedPointer<CBitmap> CBitmap::fromFile(const std::string& path)
{
    try
    {
        std::string bytes;
        if (!Tolvane::readRegularFile(path, Tolvane::kMaxContentFileBytes, bytes))
            return {};
        return fromMemory(bytes.data(), bytes.size());
    }
    catch (...)
    {
        return {};
    }
}

SharedPointer<CBitmap> CBitmap::fromMemory(const void* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0)
        return {};
    try
    {
        auto decoded = getPlatformFactory().decodeImage(bytes, size);
        if (!decoded)
            return {};
        return owned(new CBitmap(std::move(decoded)));
    }
    catch (...)
    {
        return {};
    }
}

CCoord CBitmap::getWidth() const { return platform ? platform->getWidth() : 0; }
CCoord CBitmap::getHeight() const { return platform ? platform->getHeight() : 0; }

std::uint32_t premultipliedArgb(const CColor& c) noexcept
{
    const auto mul = [&](std::uint8_t v) { return static_cast<std::uint32_t>((v * c.alpha + 127) / 255); };
    return (static_cast<std::uint32_t>(c.alpha) << 24) | (mul(c.red) << 16) | (mul(c.green) << 8) | mul(c.blue);
}

CColor colorFromArgb(std::uint32_t argb) noexcept
{
    return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
            static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
}

CColor CBitmap::getPixel(int x, int y) const
{
    if (!platform || x < 0 || y < 0 || x >= platform->getWidth() || y >= platform->getHeight())
        return {0, 0, 0, 0};
    return colorFromArgb(platform->row(y)[x]);
}

void CBitmap::setPixel(int x, int y, const CColor& c)
{
    if (!platform || x < 0 || y < 0 || x >= platform->getWidth() || y >= platform->getHeight())
        return;
    platform->row(y)[x] = premultipliedArgb(c);
}

namespace
{
// One pass of a box blur along rows (horizontal) of src into dst, with edge pixels repeated.
void blurPass(IPlatformBitmap& src, IPlatformBitmap& dst, int radius, bool horizontal)
{
    const int w = src.getWidth();
    const int h = src.getHeight();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * radius + 1;
    std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l)
    {
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = horizontal ? src.row(l)[i] : src.row(i)[l];
        // A running sum over the window: constant cost per pixel whatever the radius.
        const auto at = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))]; };
        const auto add = [](std::uint32_t* sums, std::uint32_t p, bool subtract) {
            for (int ch = 0; ch < 4; ++ch)
            {
                const std::uint32_t v = (p >> (8 * ch)) & 0xFFu;
                sums[ch] = subtract ? sums[ch] - v : sums[ch] + v;
            }
        };
        std::uint32_t sums[4] = {0, 0, 0, 0};
        for (int k = -radius; k <= radius; ++k)
            add(sums, at(k), false);
        for (int i = 0; i < length; ++i)
        {
            if (i > 0)
            {
                add(sums, at(i + radius), false);
                add(sums, at(i - 1 - radius), true);
            }
            std::uint32_t out = 0;
            for (int ch = 0; ch < 4; ++ch)
                out |= ((sums[ch] + static_cast<std::uint32_t>(window) / 2) / static_cast<std::uint32_t>(window)) << (8 * ch);
            (horizontal ? dst.row(l)[i] : dst.row(i)[l]) = out;
        }
    }
}
} // namespace

SharedPointer<CBitmap> boxBlur(const CBitmap& source, int radius)
{
    IPlatformBitmap* src = source.getPlatformBitmap();
    if (src == nullptr)
        return {};
    auto& factory = getPlatformFactory();
    auto tmp = factory.createBitmap(src->getWidth(), src->getHeight());
    auto dst = factory.createBitmap(src->getWidth(), src->getHeight());
    radius = std::clamp(radius, 0, 256);
    blurPass(*src, *tmp, radius, true);
    blurPass(*tmp, *dst, radius, false);
    return owned(new CBitmap(std::move(dst)));
}
} // namespace Vgui
