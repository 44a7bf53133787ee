#include "ui/toolkit/TextBoxProperties.h"

#include "ui/toolkit/SkinVariant.h"

namespace Tolvane
{
void TextBoxProperties::read(const std::string& cls, SkinVariant::Variant variant)
{
    const auto k = [&](const char* key) { return SkinVariant::key(key, variant); };
    // A word, as every alignment of the skin: "left", "center" or "right" (another word is left).
    align = GuiProperties::templatedAlignment(cls, k("align"), Vgui::kCenterText);
    textPosition = GuiProperties::templatedPoint(cls, k("textPosition"), {0, 0});
    horizontalPadding = GuiProperties::templatedInt(cls, k("horizontalPadding"), 0);
}
} // namespace Tolvane
