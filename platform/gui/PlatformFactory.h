#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Vgui
{
class CDrawContext;
class CBitmap;

/** Pixels of one bitmap: 32-bit premultiplied ARGB words (alpha in the top byte), row after row. */
class IPlatformBitmap
{
public:
    virtual ~IPlatformBitmap() = default;
    [[nodiscard]] virtual int getWidth() const = 0;
    [[nodiscard]] virtual int getHeight() const = 0;
    /** Start of row y; valid until the bitmap is drawn into by a context again. */
    [[nodiscard]] virtual std::uint32_t* row(int y) = 0;
};

/** A typeface the raster backend can draw with: the resolved family, and text measures. */
class IPlatformFont
{
public:
    virtual ~IPlatformFont() = default;
    /** The family actually used (the bundled default when the asked one is unknown). */
    [[nodiscard]] virtual std::string getFamily() const = 0;
    /** Advance width of text in pixels at this font's point size. */
    [[nodiscard]] virtual double getStringWidth(const std::string& text) const = 0;
    /** Ascent and descent in pixels. */
    [[nodiscard]] virtual double getAscent() const = 0;
    [[nodiscard]] virtual double getDescent() const = 0;
};

/** What the view layer needs of a graphics backend: image decoding, pixel storage, raster
    contexts and typefaces. The JUCE target installs its own; without one, decoding fails
    (null), bitmaps are plain memory and text is measured by a fixed rule. */
class IPlatformFactory
{
public:
    virtual ~IPlatformFactory() = default;
    /** Decodes an encoded image (PNG); null when the bytes do not decode. Never throws. */
    [[nodiscard]] virtual std::shared_ptr<IPlatformBitmap> decodeImage(const void* bytes, std::size_t size) = 0;
    /** A transparent bitmap of w x h pixels (each at least 1). */
    [[nodiscard]] virtual std::shared_ptr<IPlatformBitmap> createBitmap(int w, int h) = 0;
    /** A drawing context into bitmap, or null when the backend cannot draw raster. */
    [[nodiscard]] virtual std::unique_ptr<CDrawContext> createBitmapContext(CBitmap& bitmap) = 0;
    /** A typeface for a family registered in the font registry (or the default sans). */
    [[nodiscard]] virtual std::shared_ptr<IPlatformFont> createFont(const std::string& family, double sizePoints,
                                                                    std::int32_t style) = 0;
    /** Makes font bytes known to the backend under family; false when they do not load. */
    virtual bool registerTypeface(const std::string& family, const std::string& bytes) = 0;
};

/** The installed backend; never null (the built-in memory one when none was installed). */
[[nodiscard]] IPlatformFactory& getPlatformFactory();
/** Installs a backend (null restores the built-in one) and returns the previous one. Main
    thread, before views exist. The caller keeps ownership. */
IPlatformFactory* setPlatformFactory(IPlatformFactory* factory);

/** The memory backend: no decoding, plain pixel memory, no raster drawing, text measured as
    0.6 em per byte. */
class MemoryPlatformFactory : public IPlatformFactory
{
public:
    std::shared_ptr<IPlatformBitmap> decodeImage(const void*, std::size_t) override { return nullptr; }
    std::shared_ptr<IPlatformBitmap> createBitmap(int w, int h) override;
    std::unique_ptr<CDrawContext> createBitmapContext(CBitmap&) override;
    std::shared_ptr<IPlatformFont> createFont(const std::string& family, double sizePoints, std::int32_t style) override;
    bool registerTypeface(const std::string&, const std::string&) override { return true; }
};

/** Pixels held in memory. */
class MemoryPlatformBitmap : public IPlatformBitmap
{
public:
    MemoryPlatformBitmap(int w, int h);
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    std::uint32_t* row(int y) override { return pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }

private:
    int width;
    int height;
    std::unique_ptr<std::uint32_t[]> pixels;
};
} // namespace Vgui
