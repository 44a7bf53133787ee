#pragma once

#include "platform/gui/PlatformFactory.h"

#include <juce_graphics/juce_graphics.h>

namespace Vgui
{
/** Pixels held in a software ARGB juce::Image (premultiplied, 0xAARRGGBB words). */
class JucePlatformBitmap : public IPlatformBitmap
{
public:
    explicit JucePlatformBitmap(juce::Image i) : image(std::move(i))
    {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
        base = data.data;
        stride = data.lineStride;
    }
    int getWidth() const override { return image.getWidth(); }
    int getHeight() const override { return image.getHeight(); }
    std::uint32_t* row(int y) override { return reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * stride); }
    juce::Image& getImage() noexcept { return image; }

private:
    juce::Image image;
    juce::uint8* base = nullptr;
    int stride = 0;
};

/** The JUCE image of a bitmap's pixels, wrapping memory pixels when needed (null image when
    the bitmap has none). */
juce::Image juceImageOf(IPlatformBitmap* bitmap);
} // namespace Vgui
