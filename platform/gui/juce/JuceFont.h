#pragma once

#include "platform/gui/CFontDesc.h"
#include "platform/gui/PlatformFactory.h"

#include <juce_graphics/juce_graphics.h>

namespace Vgui
{
/** A typeface at a point size: the em square is sizePoints pixels tall at scale 1 (JUCE's own
    font height is the whole line, so the height is converted). */
class JuceFont : public IPlatformFont
{
public:
    JuceFont(std::string family, juce::Font font) : family(std::move(family)), font(std::move(font)) {}
    std::string getFamily() const override { return family; }
    double getStringWidth(const std::string& text) const override
    {
        return font.getStringWidthFloat(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    }
    double getAscent() const override { return font.getAscent(); }
    double getDescent() const override { return font.getDescent(); }
    [[nodiscard]] const juce::Font& getFont() const noexcept { return font; }

    /** The JUCE font of a description (the default sans when it has no JUCE font). */
    [[nodiscard]] static juce::Font juceFontOf(CFontDesc& desc)
    {
        if (auto* f = dynamic_cast<JuceFont*>(desc.getPlatformFont()))
            return f->getFont();
        return juce::Font(static_cast<float>(desc.getSize()));
    }

private:
    std::string family;
    juce::Font font;
};
} // namespace Vgui
