#include "platform/gui/juce/JuceGraphicsFactory.h"

#include "platform/gui/juce/JuceDrawContext.h"
#include "platform/gui/juce/JuceFont.h"
#include "platform/gui/juce/JuceImage.h"
#include "platform/gui/PngSanitizer.h"
#include "platform/base/AtomicFile.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cctype>
#include <cstdio>
#include <map>

namespace Vgui
{
namespace
{
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// JUCE's FreeType typeface takes a face from memory without a check: it reads the family of a
// face FreeType refused (a null face), takes the first character map of a face that has none,
// and divides by the face's height. So a face is opened here first and refused unless FreeType
// reads it, it has a character map and scalable outlines of a positive height.
bool freeTypeTakes(const std::string& bytes)
{
    FT_Library library = nullptr;
    if (bytes.empty() || FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    bool usable = false;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0,
                           &face) == 0)
    {
        usable = face->num_charmaps > 0 && face->charmaps != nullptr && FT_IS_SCALABLE(face) != 0
                 && face->ascender > face->descender;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return usable;
}
} // namespace

/** The faces of each family by their bold (kBoldFace) and italic (kItalicFace) bits. */
struct JuceGraphicsFactory::Typefaces
{
    std::map<std::string, std::map<std::int32_t, juce::Typeface::Ptr>> byFamily; // lower-case family

    /** The face for style: the exact bold and italic bits, else the closest (italic dropped
        first, then bold), else any face of the family; null when the family has none. */
    [[nodiscard]] juce::Typeface::Ptr find(const std::string& family, std::int32_t style) const
    {
        const auto it = byFamily.find(lower(family));
        if (it == byFamily.end() || it->second.empty())
            return nullptr;
        const std::int32_t want = style & (kBoldFace | kItalicFace);
        for (const std::int32_t bits : {want, want & kBoldFace, want & kItalicFace, 0})
            if (const auto face = it->second.find(bits); face != it->second.end())
                return face->second;
        return it->second.begin()->second;
    }
};

namespace
{
/** The bold and italic bits of a face's style name ("Bold", "Oblique", "Bold Italic", ...). */
std::int32_t styleBitsOf(const juce::String& style)
{
    std::int32_t bits = 0;
    if (style.containsIgnoreCase("bold") || style.containsIgnoreCase("black") || style.containsIgnoreCase("heavy"))
        bits |= kBoldFace;
    if (style.containsIgnoreCase("italic") || style.containsIgnoreCase("oblique"))
        bits |= kItalicFace;
    return bits;
}

/** A style name of an upright face of normal weight. */
bool isPlainStyle(const juce::String& style)
{
    for (const char* plain : {"", "Regular", "Book", "Normal", "Roman", "Medium", "Plain"})
        if (style.equalsIgnoreCase(plain))
            return true;
    return false;
}
} // namespace

juce::Image juceImageOf(IPlatformBitmap* bitmap)
{
    if (bitmap == nullptr)
        return {};
    if (auto* j = dynamic_cast<JucePlatformBitmap*>(bitmap))
        return j->getImage();
    // Memory pixels: copy into a JUCE image (only bitmaps made before the factory was installed).
    juce::Image image(juce::Image::ARGB, bitmap->getWidth(), bitmap->getHeight(), true, juce::SoftwareImageType());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < bitmap->getHeight(); ++y)
        std::memcpy(data.getLinePointer(y), bitmap->row(y), static_cast<std::size_t>(bitmap->getWidth()) * 4);
    return image;
}

JuceGraphicsFactory::JuceGraphicsFactory() : typefaces(std::make_unique<Typefaces>()), previous(setPlatformFactory(this)) {}

JuceGraphicsFactory::~JuceGraphicsFactory()
{
    setPlatformFactory(previous);
}

std::shared_ptr<IPlatformBitmap> JuceGraphicsFactory::decodeImage(const void* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0 || size > (std::size_t{1} << 30))
        return nullptr;
    try
    {
        // JUCE's reader crashes on some damaged files: it only ever sees checked, rebuilt bytes.
        std::string clean;
        if (!sanitizePng(bytes, size, clean))
            return nullptr;
        juce::PNGImageFormat png;
        juce::MemoryInputStream in(clean.data(), clean.size(), false);
        juce::Image decoded = png.decodeImage(in);
        if (!decoded.isValid())
            return nullptr;
        juce::Image argb(juce::Image::ARGB, decoded.getWidth(), decoded.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g(argb);
            g.drawImageAt(decoded, 0, 0);
        }
        return std::make_shared<JucePlatformBitmap>(std::move(argb));
    }
    catch (...)
    {
        return nullptr;
    }
}

std::shared_ptr<IPlatformBitmap> JuceGraphicsFactory::createBitmap(int w, int h)
{
    return std::make_shared<JucePlatformBitmap>(
        juce::Image(juce::Image::ARGB, std::max(1, w), std::max(1, h), true, juce::SoftwareImageType()));
}

std::unique_ptr<CDrawContext> JuceGraphicsFactory::createBitmapContext(CBitmap& bitmap)
{
    if (dynamic_cast<JucePlatformBitmap*>(bitmap.getPlatformBitmap()) == nullptr)
        return nullptr;
    return std::make_unique<JuceDrawContext>(bitmap);
}

std::shared_ptr<IPlatformFont> JuceGraphicsFactory::createFont(const std::string& family, double sizePoints, std::int32_t style)
{
    juce::Font font;
    if (const auto face = typefaces->find(family, style))
        font = juce::Font(face);
    else
        font = juce::Font(juce::String(family), 12.f,
                          ((style & kBoldFace) != 0 ? juce::Font::bold : 0) | ((style & kItalicFace) != 0 ? juce::Font::italic : 0));
    // Our sizes are em heights in pixels; JUCE's height is the whole line (ascent + descent).
    font = font.withPointHeight(static_cast<float>(sizePoints));
    font.setUnderline((style & kUnderlineFace) != 0);
    return std::make_shared<JuceFont>(family, font);
}

bool JuceGraphicsFactory::registerTypeface(const std::string& family, const std::string& bytes)
{
    if (!freeTypeTakes(bytes))
        return false;
    auto typeface = juce::Typeface::createSystemTypefaceFor(bytes.data(), bytes.size());
    if (typeface == nullptr)
        return false;
    // Faces of one family register side by side: a bold file no longer replaces the regular one.
    // A face of another weight (Light, Condensed, ...) stands in for the plain one only until
    // a plain one comes.
    auto& faces = typefaces->byFamily[lower(family)];
    const juce::String styleName = typeface->getStyle();
    const std::int32_t bits = styleBitsOf(styleName);
    if (bits == 0 && !isPlainStyle(styleName) && faces.count(0) != 0)
        return true;
    faces[bits] = typeface;
    return true;
}

std::string encodePng(const CBitmap& bitmap)
{
    const juce::Image image = juceImageOf(bitmap.getPlatformBitmap());
    if (!image.isValid())
        return {};
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (!png.writeImageToStream(image, out))
        return {};
    return {static_cast<const char*>(out.getData()), out.getDataSize()};
}

bool writePng(const CBitmap& bitmap, const std::string& path)
{
    const std::string bytes = encodePng(bitmap);
    return !bytes.empty() && Tolvane::writeFileAtomically(path, bytes);
}
} // namespace Vgui
