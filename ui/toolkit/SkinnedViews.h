#pragma once

#include "platform/gui/CControl.h"
#include "platform/gui/CScrollView.h"
#include "platform/gui/CViewContainer.h"
#include "ui/toolkit/BorderDrawer.h"
#include "ui/toolkit/ScrollbarDrawer.h"

#include <memory>
#include <string>

namespace Tolvane
{
/** A box with a background colour and a border, both read from a skin class chosen at run
    time; clicking it toggles its value between 0 and 1, and value 1 shows the "selected"
    variant ("backgroundColor.selected", "border.selected", ...). */
class SkinnedBox : public Vgui::CViewContainer, public IBorderDrawer
{
public:
    SkinnedBox(const Vgui::CRect& size, std::string className);
    [[nodiscard]] const std::string& getClassName() const noexcept { return className; }
    void setValue(float v);
    [[nodiscard]] float getValue() const noexcept { return value; }

    const BorderValues* getBorderProperties() const override;
    void drawRect(Vgui::CDrawContext* context, const Vgui::CRect& updateRect) override;
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;

private:
    std::string className;
    float value = 0;
    BorderValues plain;
    BorderValues selected;
    Vgui::CColor plainBackground;
    Vgui::CColor selectedBackground;
};

/** One line of text in a font spec, colour and alignment read from its skin class ("font",
    "textColor", "align"); the item can override the font spec and the text. */
class SkinnedLabel : public Vgui::CView
{
public:
    SkinnedLabel(const Vgui::CRect& size, const std::string& className, std::string text, const std::string& fontSpec);
    ~SkinnedLabel() override;
    [[nodiscard]] Vgui::CFontDesc* getFont() const noexcept { return font; }
    [[nodiscard]] const std::string& getText() const noexcept { return text; }
    void draw(Vgui::CDrawContext* context) override;

private:
    std::string text;
    CFontDescEx* font = nullptr;
    Vgui::CColor colour;
    Vgui::CHoriTxtAlign align;
};

/** A scroll view whose bars are drawn by a ScrollbarDrawer of its skin class, with its
    "scrollbarWidth" (default 10) and "backgroundColor". */
class SkinnedScrollView : public Vgui::CScrollView
{
public:
    SkinnedScrollView(const Vgui::CRect& size, const Vgui::CRect& containerSize, const std::string& className);

private:
    ScrollbarDrawer drawer;
};
} // namespace Tolvane
