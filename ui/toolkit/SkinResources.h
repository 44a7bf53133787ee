#pragma once

#include "platform/gui/CBitmap.h"
#include "platform/gui/CFontDesc.h"

#include <string>

namespace Tolvane
{
/** A skin bitmap: one decoded image, cached by the skin store. Makes no copies. */
class CBitmapEx : public Vgui::CBitmap
{
public:
    explicit CBitmapEx(std::shared_ptr<Vgui::IPlatformBitmap> platformBitmap) : CBitmap(std::move(platformBitmap)) {}
    bool isTypeOf(const char* s) const override
    {
        return std::strcmp(s, "CBitmap") == 0 || std::strcmp(s, "CBaseObject") == 0;
    }
    CBaseObject* newCopy() const override { return nullptr; }
};

/** A skin font: its platform font is made from the name without one leading "@". */
class CFontDescEx : public Vgui::CFontDesc
{
public:
    using CFontDesc::CFontDesc;
    bool isTypeOf(const char* s) const override
    {
        return std::strcmp(s, "CFontDesc") == 0 || std::strcmp(s, "CBaseObject") == 0;
    }
    CBaseObject* newCopy() const override { return new Vgui::CFontDesc(getName(), getSize(), getStyle()); }
    Vgui::IPlatformFont* getPlatformFont() override;
};

/** The folder to load a skin from: the path itself for a folder; for a ".zip" archive, a new
    private folder (mkdtemp under the system temporary folder) holding the archive's entries with
    their nesting; empty when there is none. Entries that are absolute, contain "..", or are
    links are refused and skipped like a failed entry. */
[[nodiscard]] std::string resolveSkinFolder(const std::string& path);
/** Removes, with everything in it, a folder resolveSkinFolder unpacked an archive into (a
    "v3skin-" folder right under the system temporary folder); leaves any other path alone. */
void removeUnpackedSkinFolder(const std::string& folder) noexcept;
} // namespace Tolvane
