#pragma once

#include "ui/toolkit/PropertiesLoader.h"
#include "ui/toolkit/SkinResources.h"
#include "ui/toolkit/SkinValues.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Tolvane
{
/** Variant tags: compared by address, their text is appended to a key after ".". */
inline constexpr const char* VARIANT_NONE = "default";
inline constexpr const char* VARIANT_HOVER = "hover";
inline constexpr const char* VARIANT_SELECTED = "selected";
inline constexpr const char* VARIANT_SELECTED_HOVER = "selected.hover";

/** Skin class names fixed at compile time. */
inline constexpr const char* CustomClassName = "CustomClass";

/** The process-wide skin store: a key table merged from ".properties" files with typed
    look-ups (each falls back to the caller's default), the colour names of the skin folder's
    "colors.properties", and the caches of the bitmaps and fonts that values name.

    Created on first use (instance) and torn down with the process-wide singletons. Main thread
    only; never touched from the audio thread. */
class GuiProperties : public PropertiesLoader
{
public:
    using Filter = std::function<bool(const std::string& stem)>;

    /** Loads the skin folder when one was set (colours, fonts, every ".properties" but
        "colors.properties"). */
    GuiProperties();
    /** Drops the store's own reference to each cached bitmap and font: one still held by a view
        or script lives until its last holder lets it go. */
    ~GuiProperties() override;
    GuiProperties(const GuiProperties&) = delete;
    GuiProperties& operator=(const GuiProperties&) = delete;

    /** The store, created (and registered with the singleton registry) on first use. */
    [[nodiscard]] static GuiProperties* instance();

    // Process-wide settings ----
    /** The bitmap folder prefix (ends in "/" when it names a folder) and the UI scale. */
    static void setScale(const std::string& prefix, float scale);
    [[nodiscard]] static float getScale() noexcept { return uiScale; }
    /** A skin pixel value times the scale, as the int a view takes: truncated toward zero and
        held to the int32 range (a value near the int limits times a scale above 1 leaves it,
        and the conversion would then be undefined); NaN gives 0. */
    [[nodiscard]] static std::int32_t toPixels(double scaled) noexcept;
    [[nodiscard]] static const std::string& getBitmapPrefix() noexcept { return bitmapPrefix; }
    /** The skin folder, stored with a final "/". */
    static void setSkinFolder(const std::string& path);
    [[nodiscard]] static const std::string& getSkinFolder() noexcept { return skinFolder; }

    // Loading ----
    /** Merges a ".properties" file, or every one in a folder tree (listing order), whose stem
        the filter accepts; with fixupBitmaps, ".png" values are rewritten to paths beside their
        file. Unreadable files and folders are skipped. */
    void mergeProperties(const std::string& path, bool fixupBitmaps, const Filter& filter);
    /** Copies every entry of loader; later values win. */
    void merge(const PropertiesLoader& loader);
    [[nodiscard]] const PropertiesLoader* getColours() const noexcept { return colours.get(); }

    // Typed look-ups (class + "." + key, or a full key) ----
    [[nodiscard]] std::string getString(const std::string& fullKey) const;
    [[nodiscard]] std::string getString(const std::string& fullKey, const std::string& def) const;
    [[nodiscard]] std::string getString(const std::string& cls, const std::string& key, const std::string& def) const;
    [[nodiscard]] bool getBool(const std::string& fullKey, bool def) const;
    [[nodiscard]] bool getBool(const std::string& cls, const std::string& key, bool def) const;
    [[nodiscard]] std::int32_t getInt(const std::string& fullKey, std::int32_t def) const;
    [[nodiscard]] std::int32_t getInt(const std::string& cls, const std::string& key, std::int32_t def) const;
    [[nodiscard]] float getFloat(const std::string& fullKey, float def) const;
    [[nodiscard]] float getFloat(const std::string& cls, const std::string& key, float def) const;
    [[nodiscard]] Vgui::CColor getColor(const std::string& fullKey, const Vgui::CColor& def) const;
    [[nodiscard]] Vgui::CColor getColor(const std::string& cls, const std::string& key, const Vgui::CColor& def) const;
    [[nodiscard]] Vgui::CHoriTxtAlign getAlignment(const std::string& fullKey, Vgui::CHoriTxtAlign def) const;
    [[nodiscard]] Vgui::CHoriTxtAlign getAlignment(const std::string& cls, const std::string& key, Vgui::CHoriTxtAlign def) const;
    [[nodiscard]] Vgui::CPoint getPoint(const std::string& fullKey, const Vgui::CPoint& def) const;
    [[nodiscard]] Vgui::CPoint getPoint(const std::string& cls, const std::string& key, const Vgui::CPoint& def) const;
    /** Position and size at key + ".position" and key + ".size", each falling back on its own. */
    [[nodiscard]] static Vgui::CRect getRect(const std::string& key, const Vgui::CRect& def);
    /** A key rectangle: getRect of cls + "." + key (a rectangle named inside a class, such as
        "canvasSize" or "activeRectangle"). */
    [[nodiscard]] static Vgui::CRect getKeyRect(const std::string& cls, const std::string& key, const Vgui::CRect& def);
    /** A font (one more reference for the caller) or def; null when the skin's font text makes no font. */
    [[nodiscard]] CFontDescEx* getFont(const std::string& fullKey, CFontDescEx* def);
    [[nodiscard]] CFontDescEx* getFont(const std::string& cls, const std::string& key, CFontDescEx* def);
    /** A cached bitmap (owned by the cache) or def; null for "none" or a file that fails. */
    [[nodiscard]] CBitmapEx* getBitmap(const std::string& fullKey, CBitmapEx* def);
    [[nodiscard]] CBitmapEx* getBitmap(const std::string& cls, const std::string& key, CBitmapEx* def);

    // Defaults ----
    [[nodiscard]] static std::string defaultString() { return {}; }
    [[nodiscard]] static std::int32_t defaultInt() { return 0; }
    [[nodiscard]] static Vgui::CColor defaultColor() { return Vgui::kMagentaCColor; }
    /** The font of "arial-12" (one reference for the caller). */
    [[nodiscard]] static CFontDescEx* defaultFont();
    [[nodiscard]] static CBitmapEx* defaultBitmap() { return nullptr; }
    [[nodiscard]] static Vgui::CPoint defaultPoint() { return {0, 0}; }
    [[nodiscard]] static Vgui::CRect defaultRect() { return {0, 0, 1, 1}; }

    // Class-level (template) and variant look-ups, by run-time class name ----
    /** The value under cls, with the class named by cls.template (one level) as the default. */
    [[nodiscard]] static std::string templatedString(const std::string& cls, const std::string& key, const std::string& def);
    [[nodiscard]] static bool templatedBool(const std::string& cls, const std::string& key, bool def);
    [[nodiscard]] static std::int32_t templatedInt(const std::string& cls, const std::string& key, std::int32_t def);
    [[nodiscard]] static Vgui::CColor templatedColor(const std::string& cls, const std::string& key, const Vgui::CColor& def);
    [[nodiscard]] static Vgui::CPoint templatedPoint(const std::string& cls, const std::string& key, const Vgui::CPoint& def);
    [[nodiscard]] static CBitmapEx* templatedBitmap(const std::string& cls, const std::string& key, CBitmapEx* def);
    [[nodiscard]] static float templatedFloat(const std::string& cls, const std::string& key, float def);
    /** A font with one reference for the caller, or def (its reference passed on) when the key
        is missing; null only when def is null and no font can be made. */
    [[nodiscard]] static CFontDescEx* templatedFont(const std::string& cls, const std::string& key, CFontDescEx* def);
    /** An alignment word ("left", "center", "right"; any other word reads as left). */
    [[nodiscard]] static Vgui::CHoriTxtAlign templatedAlignment(const std::string& cls, const std::string& key, Vgui::CHoriTxtAlign def);
    /** The rectangle of the key (cls + "." + key + ".position" and ".size"); position and size
        fall back separately, to the template's and then to def's. */
    [[nodiscard]] static Vgui::CRect templatedKeyRect(const std::string& cls, const std::string& key, const Vgui::CRect& def);
    [[nodiscard]] static Vgui::CRect templatedRect(const std::string& cls);

    template <const char* const* C> static std::string getTemplatedString(const std::string& k, const std::string& d) { return templatedString(*C, k, d); }
    template <const char* const* C> static bool getTemplatedBool(const std::string& k, bool d) { return templatedBool(*C, k, d); }
    template <const char* const* C> static std::int32_t getTemplatedInt(const std::string& k, std::int32_t d) { return templatedInt(*C, k, d); }
    template <const char* const* C> static Vgui::CColor getTemplatedColor(const std::string& k, const Vgui::CColor& d) { return templatedColor(*C, k, d); }
    template <const char* const* C> static Vgui::CPoint getTemplatedPoint(const std::string& k, const Vgui::CPoint& d) { return templatedPoint(*C, k, d); }
    template <const char* const* C> static CBitmapEx* getTemplatedBitmap(const std::string& k, CBitmapEx* d) { return templatedBitmap(*C, k, d); }
    template <const char* const* C> static Vgui::CRect getTemplatedRect() { return templatedRect(*C); }
    /** The font of the key (one reference for the caller), or d with its reference passed on. */
    template <const char* const* C> static CFontDescEx* getTemplatedFont(const std::string& k, CFontDescEx* d) { return templatedFont(*C, k, d); }
    /** The font of the key, defaulting to the store's default font. */
    template <const char* const* C> static CFontDescEx* getTemplatedFont(const std::string& k) { return templatedFont(*C, k, defaultFont()); }
    /** The font of k + ".hover", defaulting to the plain key's font (getTemplatedFont(k)). */
    template <const char* const* C> static CFontDescEx* getTemplatedHoverFont(const std::string& k)
    {
        return templatedFont(*C, variantKey(k, &VARIANT_HOVER), getTemplatedFont<C>(k));
    }
    template <const char* const* C> static Vgui::CHoriTxtAlign getTemplatedAlignment(const std::string& k, Vgui::CHoriTxtAlign d) { return templatedAlignment(*C, k, d); }
    /** The alignment of k + ".hover", defaulting to d (not to the plain key). */
    template <const char* const* C> static Vgui::CHoriTxtAlign getTemplatedHoverAlignment(const std::string& k, Vgui::CHoriTxtAlign d)
    {
        return templatedAlignment(*C, variantKey(k, &VARIANT_HOVER), d);
    }
    template <const char* const* C> static Vgui::CRect getTemplatedKeyRect(const std::string& k, const Vgui::CRect& d) { return templatedKeyRect(*C, k, d); }

    /** The key of variant V: key + "." + V's text (the plain key for VARIANT_NONE). */
    [[nodiscard]] static std::string variantKey(const std::string& key, const char* const* variant);
    template <const char* const* C, const char* const* V> static std::string getVariantString(const std::string& k, const std::string& d) { return templatedString(*C, variantKey(k, V), d); }
    template <const char* const* C, const char* const* V> static bool getVariantBool(const std::string& k, bool d) { return templatedBool(*C, variantKey(k, V), d); }
    template <const char* const* C, const char* const* V> static std::int32_t getVariantInt(const std::string& k, std::int32_t d) { return templatedInt(*C, variantKey(k, V), d); }
    template <const char* const* C, const char* const* V> static Vgui::CColor getVariantColor(const std::string& k, const Vgui::CColor& d) { return templatedColor(*C, variantKey(k, V), d); }
    template <const char* const* C, const char* const* V> static Vgui::CPoint getVariantPoint(const std::string& k, const Vgui::CPoint& d) { return templatedPoint(*C, variantKey(k, V), d); }
    template <const char* const* C, const char* const* V> static CBitmapEx* getVariantBitmap(const std::string& k, CBitmapEx* d) { return templatedBitmap(*C, variantKey(k, V), d); }

    // Bitmaps and fonts ----
    /** A ".properties" loader that rewrites exact ".png" values to the file's folder joined
        with prefix + value. */
    class BitmapFixupProperties : public PropertiesLoader
    {
    public:
        explicit BitmapFixupProperties(const std::string& path);
    };

    /** Registers every ".ttf" in folder + "fonts/" with the font registry. */
    static void registerFonts(const std::string& folder);
    /** Registers font bytes from memory (nothing is written to disk). Does nothing once any font
        was requested from the store, or when name contains "/" or "..". True when registered. */
    bool registerFontData(const std::string& name, const std::string& bytes);
    /** The cached bitmap of name (lower-cased key); see the store's rules. */
    [[nodiscard]] CBitmapEx* bitmapFromFile(const std::string& name);
    [[nodiscard]] CBitmapEx* bitmapFromMemory(const std::string& name, const void* bytes, std::uint32_t size);
    /** The font of spec, one reference more for the caller; null when it cannot be made. */
    [[nodiscard]] CFontDescEx* fontFromSpec(const std::string& spec);

    /** Pixel bytes (4 a pixel) the cached bitmaps may hold together by default: each image is
        bounded by its reader, but a skin folder naming many huge ones would otherwise take the
        host's memory whole. The store is the process's, shared by every instance's skin: this
        is four contents at their own limit (ZntFrontEndPluginUI::kMaxSkinPixels). An image past
        what is left is left out (named on standard error, drawn as nothing) and not decoded
        again. */
    static constexpr std::uint64_t kDefaultBitmapBudget = std::uint64_t{2} << 30;
    /** Process-wide, as the store is; takes effect with the next bitmap. */
    static void setBitmapBudget(std::uint64_t bytes) noexcept { bitmapBudget = bytes; }
    /** Pixel bytes of the bitmaps cached so far. */
    [[nodiscard]] std::uint64_t bitmapBytes() const noexcept { return cachedBitmapBytes; }
    [[nodiscard]] static std::uint64_t getBitmapBudget() noexcept { return bitmapBudget; }
    /** Whether the bitmap of name (case ignored) was left out past the budget. */
    [[nodiscard]] bool isBitmapLeftOut(const std::string& name) const;

    [[nodiscard]] std::size_t bitmapCacheSize() const noexcept { return bitmaps.size(); }
    [[nodiscard]] std::size_t fontCacheSize() const noexcept { return fonts.size(); }
    [[nodiscard]] bool hasBitmapEntry(const std::string& lowerName) const { return bitmaps.count(lowerName) != 0; }
    /** The decoded bitmap cached under name (case ignored), or null; never reads or decodes. */
    [[nodiscard]] CBitmapEx* cachedBitmap(const std::string& name) const;

private:
    /** The value of fullKey when present and not empty. */
    [[nodiscard]] const std::string* present(const std::string& fullKey) const;

    std::unique_ptr<PropertiesLoader> colours;
    /** Caches bitmap under key when it fits the budget (see kDefaultBitmapBudget); else frees
        it, remembers key as left out and gives null. */
    CBitmapEx* admitBitmap(const std::string& key, CBitmapEx* bitmap);

    std::unordered_map<std::string, CBitmapEx*> bitmaps;
    std::unordered_set<std::string> leftOutBitmaps;
    std::uint64_t cachedBitmapBytes = 0;
    std::unordered_map<std::string, CFontDescEx*> fonts;

    inline static float uiScale = 1.f;
    inline static std::uint64_t bitmapBudget = kDefaultBitmapBudget;
    inline static std::string bitmapPrefix;
    inline static std::string skinFolder;
};
} // namespace Tolvane
