#include "ui/toolkit/GuiProperties.h"

#include "kernel/Executionner.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace Tolvane
{
GuiProperties* GuiProperties::instance()
{
    return Executionner<GuiProperties>::instance();
}

GuiProperties::GuiProperties()
{
    if (skinFolder.empty())
        return;
    std::error_code ec;
    const std::string coloursPath = skinFolder + "colors.properties";
    if (fs::is_regular_file(coloursPath, ec))
    {
        colours = std::make_unique<PropertiesLoader>();
        colours->loadFile(coloursPath);
    }
    registerFonts(skinFolder);
    mergeProperties(skinFolder, false, [](const std::string& stem) { return stem != "colors"; });
}

void GuiProperties::setScale(const std::string& prefix, float scale)
{
    bitmapPrefix = prefix;
    uiScale = scale;
}

std::int32_t GuiProperties::toPixels(double scaled) noexcept
{
    if (!(scaled == scaled))
        return 0;
    const double limited = std::clamp(scaled, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(limited);
}

void GuiProperties::setSkinFolder(const std::string& path)
{
    skinFolder = path;
    if (skinFolder.empty() || skinFolder.back() != '/')
        skinFolder += '/';
}

void GuiProperties::mergeProperties(const std::string& path, bool fixupBitmaps, const Filter& filter)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
    {
        // Listing order, no sorting; a folder that cannot be listed is skipped.
        fs::directory_iterator it(path, ec), end;
        for (; !ec && it != end; it.increment(ec))
            mergeProperties(it->path().string(), fixupBitmaps, filter);
        return;
    }
    const fs::path p(path);
    if (p.extension().string() != ".properties" || (filter && !filter(p.stem().string())))
        return;
    try
    {
        if (fixupBitmaps)
        {
            BitmapFixupProperties loader(path);
            merge(loader);
        }
        else
        {
            PropertiesLoader loader;
            loader.loadFile(path);
            merge(loader);
        }
    }
    catch (...)
    {
        // One file that fails to read is skipped; the merge goes on.
    }
}

void GuiProperties::merge(const PropertiesLoader& loader)
{
    for (const auto& [k, v] : loader.getTable())
        table[k] = v;
}

const std::string* GuiProperties::present(const std::string& fullKey) const
{
    const auto it = table.find(fullKey);
    return it == table.end() || it->second.empty() ? nullptr : &it->second;
}

namespace
{
std::string join(const std::string& cls, const std::string& key)
{
    return cls + "." + key;
}
} // namespace

std::string GuiProperties::getString(const std::string& fullKey) const
{
    const auto it = table.find(fullKey);
    return it == table.end() ? std::string() : it->second;
}

std::string GuiProperties::getString(const std::string& fullKey, const std::string& def) const
{
    const auto it = table.find(fullKey);
    return it == table.end() ? def : it->second;
}

std::string GuiProperties::getString(const std::string& cls, const std::string& key, const std::string& def) const
{
    return getString(join(cls, key), def);
}

bool GuiProperties::getBool(const std::string& fullKey, bool def) const
{
    const auto* v = present(fullKey);
    return v != nullptr ? SkinValues::parseBool(*v).value_or(def) : def;
}

bool GuiProperties::getBool(const std::string& cls, const std::string& key, bool def) const
{
    return getBool(join(cls, key), def);
}

std::int32_t GuiProperties::getInt(const std::string& fullKey, std::int32_t def) const
{
    const auto* v = present(fullKey);
    return v != nullptr ? SkinValues::parseInt(*v) : def;
}

std::int32_t GuiProperties::getInt(const std::string& cls, const std::string& key, std::int32_t def) const
{
    return getInt(join(cls, key), def);
}

float GuiProperties::getFloat(const std::string& fullKey, float def) const
{
    const auto* v = present(fullKey);
    return v != nullptr ? SkinValues::parseFloat(*v) : def;
}

float GuiProperties::getFloat(const std::string& cls, const std::string& key, float def) const
{
    return getFloat(join(cls, key), def);
}

Vgui::CColor GuiProperties::getColor(const std::string& fullKey, const Vgui::CColor& def) const
{
    const auto* v = present(fullKey);
    return v != nullptr ? SkinValues::parseColor(*v, colours.get()) : def;
}

Vgui::CColor GuiProperties::getColor(const std::string& cls, const std::string& key, const Vgui::CColor& def) const
{
    return getColor(join(cls, key), def);
}

Vgui::CHoriTxtAlign GuiProperties::getAlignment(const std::string& fullKey, Vgui::CHoriTxtAlign def) const
{
    const auto* v = present(fullKey);
    return v != nullptr ? SkinValues::parseAlignment(*v) : def;
}

Vgui::CHoriTxtAlign GuiProperties::getAlignment(const std::string& cls, const std::string& key, Vgui::CHoriTxtAlign def) const
{
    return getAlignment(join(cls, key), def);
}

Vgui::CPoint GuiProperties::getPoint(const std::string& fullKey, const Vgui::CPoint& def) const
{
    const auto* v = present(fullKey);
    return v != nullptr ? SkinValues::clampToScreen(SkinValues::parsePoint(*v, uiScale)) : def;
}

Vgui::CPoint GuiProperties::getPoint(const std::string& cls, const std::string& key, const Vgui::CPoint& def) const
{
    return getPoint(join(cls, key), def);
}

Vgui::CRect GuiProperties::getRect(const std::string& key, const Vgui::CRect& def)
{
    const auto* store = instance();
    const Vgui::CPoint position = store->getPoint(key + ".position", def.getTopLeft());
    const Vgui::CPoint size = store->getPoint(key + ".size", def.getSize());
    return {position, size};
}

Vgui::CRect GuiProperties::getKeyRect(const std::string& cls, const std::string& key, const Vgui::CRect& def)
{
    return getRect(join(cls, key), def);
}

CFontDescEx* GuiProperties::getFont(const std::string& fullKey, CFontDescEx* def)
{
    const auto* v = present(fullKey);
    return v != nullptr ? fontFromSpec(*v) : def;
}

CFontDescEx* GuiProperties::getFont(const std::string& cls, const std::string& key, CFontDescEx* def)
{
    return getFont(join(cls, key), def);
}

CBitmapEx* GuiProperties::getBitmap(const std::string& fullKey, CBitmapEx* def)
{
    const auto* v = present(fullKey);
    return v != nullptr ? bitmapFromFile(*v) : def;
}

CBitmapEx* GuiProperties::getBitmap(const std::string& cls, const std::string& key, CBitmapEx* def)
{
    return getBitmap(join(cls, key), def);
}

CFontDescEx* GuiProperties::defaultFont()
{
    return instance()->fontFromSpec("arial-12");
}

// Class-level look-ups: the template class (one level) supplies the default ----

namespace
{
std::string templateOf(const std::string& cls)
{
    return GuiProperties::instance()->getString(cls, "template", "");
}
} // namespace

std::string GuiProperties::templatedString(const std::string& cls, const std::string& key, const std::string& def)
{
    auto* s = instance();
    const std::string t = templateOf(cls);
    return s->getString(cls, key, t.empty() ? def : s->getString(t, key, def));
}

bool GuiProperties::templatedBool(const std::string& cls, const std::string& key, bool def)
{
    auto* s = instance();
    const std::string t = templateOf(cls);
    return s->getBool(cls, key, t.empty() ? def : s->getBool(t, key, def));
}

std::int32_t GuiProperties::templatedInt(const std::string& cls, const std::string& key, std::int32_t def)
{
    auto* s = instance();
    const std::string t = templateOf(cls);
    return s->getInt(cls, key, t.empty() ? def : s->getInt(t, key, def));
}

Vgui::CColor GuiProperties::templatedColor(const std::string& cls, const std::string& key, const Vgui::CColor& def)
{
    auto* s = instance();
    const std::string t = templateOf(cls);
    return s->getColor(cls, key, t.empty() ? def : s->getColor(t, key, def));
}

Vgui::CPoint GuiProperties::templatedPoint(const std::string& cls, const std::string& key, const Vgui::CPoint& def)
{
    auto* s = instance();
    const std::string t = templateOf(cls);
    return s->getPoint(cls, key, t.empty() ? def : s->getPoint(t, key, def));
}

CBitmapEx* GuiProperties::templatedBitmap(const std::string& cls, const std::string& key, CBitmapEx* def)
{
    auto* s = instance();
    const std::string t = templateOf(cls);
    return s->getBitmap(cls, key, t.empty() ? def : s->getBitmap(t, key, def));
}

float GuiProperties::templatedFloat(const std::string& cls, const std::string& key, float def)
{
    auto* s = instance();
    const std::string t = templateOf(cls);
    return s->getFloat(cls, key, t.empty() ? def : s->getFloat(t, key, def));
}

CFontDescEx* GuiProperties::templatedFont(const std::string& cls, const std::string& key, CFontDescEx* def)
{
    // The caller's reference to def is taken over: kept when def is the answer, else released.
    // The store hands one font object per font text, so the class and its template may name the
    // very same object: only the reference of the look-up that answers is kept.
    auto* s = instance();
    CFontDescEx* found = s->getFont(cls, key, nullptr);
    if (found == nullptr)
        if (const std::string t = templateOf(cls); !t.empty())
            found = s->getFont(t, key, nullptr);
    if (found == nullptr)
        return def;
    if (def != nullptr)
        def->forget();
    return found;
}

Vgui::CHoriTxtAlign GuiProperties::templatedAlignment(const std::string& cls, const std::string& key, Vgui::CHoriTxtAlign def)
{
    auto* s = instance();
    const std::string t = templateOf(cls);
    return s->getAlignment(cls, key, t.empty() ? def : s->getAlignment(t, key, def));
}

Vgui::CRect GuiProperties::templatedKeyRect(const std::string& cls, const std::string& key, const Vgui::CRect& def)
{
    const std::string t = templateOf(cls);
    return getKeyRect(cls, key, t.empty() ? def : getKeyRect(t, key, def));
}

Vgui::CRect GuiProperties::templatedRect(const std::string& cls)
{
    const std::string t = templateOf(cls);
    return getRect(cls, t.empty() ? defaultRect() : getRect(t, defaultRect()));
}

std::string GuiProperties::variantKey(const std::string& key, const char* const* variant)
{
    if (variant == nullptr || variant == &VARIANT_NONE)
        return key;
    return key + "." + *variant;
}
} // namespace Tolvane
