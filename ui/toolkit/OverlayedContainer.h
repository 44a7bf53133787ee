#pragma once

#include "kernel/Executionner.h"
#include "platform/gui/CViewContainer.h"
#include "ui/toolkit/BorderDrawer.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/IHoverable.h"
#include "ui/toolkit/NamedObject.h"

#include <vector>

namespace Tolvane
{
/** A view container with hover state, a border, a background polygon and an overlay bitmap
    (drawn over the children or with the background). Unhandled clicks stop here. */
class OverlayedContainer : public Vgui::CViewContainer, public IHoverable, public IBorderDrawer
{
public:
    /** The look of one skin class and variant. */
    struct IProperties
    {
        virtual ~IProperties() = default;
        Vgui::CBitmap* backgroundBitmap = nullptr;
        Vgui::CBitmap* overlayBitmap = nullptr;
        Vgui::CColor backgroundColor = Vgui::kTransparentCColor;
        std::vector<Vgui::CPoint> polygon;
        bool overlayOverChildren = true;
        bool borderOverChildren = false;
        bool stretchBackground = true;

        /** Reads "backgroundBitmap", "backgroundColor", "overlayBitmap", "overlayOverChilds",
            "borderOverChilds", "stretchBackgroundBitmap", "solidColorPolygon.npoints" and
            "solidColorPolygon.point1".. of cls for variant. A negative count reads as 0. */
        void read(const std::string& cls, const char* const* variant);
    };

    explicit OverlayedContainer(const Vgui::CRect& size) : Vgui::CViewContainer(size) {}

    [[nodiscard]] virtual bool isBackgroundStretched() const { return true; }
    [[nodiscard]] virtual bool isOverlayOnTop() const { return true; }
    [[nodiscard]] virtual bool isBorderOnTop() const { return false; }
    [[nodiscard]] virtual Vgui::CBitmap* getOverlayBitmap() const { return nullptr; }
    [[nodiscard]] virtual const std::vector<Vgui::CPoint>* getBackgroundShape() const { return nullptr; }
    [[nodiscard]] virtual bool swallowsUnhandledClicks() const { return true; }
    /** Marks the whole container for redrawing (named containers first apply their skin). */
    virtual void updateAppearance() { invalid(); }

    void hoverChanged() override { updateAppearance(); }
    [[nodiscard]] bool isHovered() const noexcept { return hovered; }
    void setHoverTracking(bool on) noexcept { hoverTracking = on; }
    const BorderValues* getBorderProperties() const override { return nullptr; }

    void drawBackgroundRect(Vgui::CDrawContext* context, const Vgui::CRect& rect) override;
    void drawRect(Vgui::CDrawContext* context, const Vgui::CRect& updateRect) override;
    Vgui::CMouseEventResult onMouseEntered(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseExited(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;

protected:
    void drawBitmap(Vgui::CDrawContext* context, Vgui::CBitmap* bitmap, float alpha);
    bool hovered = false;
    bool hoverTracking = true;
};

/** An overlayed container with the look of skin class *C ("CustomClass" for script panels):
    the plain properties, or the ".hover" ones while hovered (with the same defaults, no
    fall-back to the plain keys). */
template <const char* const* C>
class NamedContainer : public OverlayedContainer, public NamedObject<C>
{
public:
    template <const char* const* V>
    struct Properties : IProperties
    {
        Properties() { read(*C, V); }
    };
    template <const char* const* V>
    struct Border : BorderValues
    {
        Border() { read(*C, V); }
    };

    explicit NamedContainer(const Vgui::CRect& size) : OverlayedContainer(size) { updateAppearance(); }

    [[nodiscard]] const char* const* getVariantName() const { return hovered ? &VARIANT_HOVER : &VARIANT_NONE; }
    [[nodiscard]] const IProperties* getProperties(const char* const* tag) const
    {
        if (tag == &VARIANT_HOVER)
            return Executionner<Properties<&VARIANT_HOVER>>::instance();
        return Executionner<Properties<&VARIANT_NONE>>::instance();
    }
    const BorderValues* getBorderProperties() const override
    {
        if (getVariantName() == &VARIANT_HOVER)
            return Executionner<Border<&VARIANT_HOVER>>::instance();
        return Executionner<Border<&VARIANT_NONE>>::instance();
    }
    bool isBackgroundStretched() const override { return current()->stretchBackground; }
    bool isOverlayOnTop() const override { return current()->overlayOverChildren; }
    bool isBorderOnTop() const override { return current()->borderOverChildren; }
    Vgui::CBitmap* getOverlayBitmap() const override { return current()->overlayBitmap; }
    const std::vector<Vgui::CPoint>* getBackgroundShape() const override { return &current()->polygon; }
    void updateAppearance() override
    {
        const IProperties* p = current();
        setBackground(p->backgroundBitmap);
        setBackgroundColor(p->backgroundColor);
        setTransparency(p->backgroundColor.alpha != 255);
        invalid();
    }

private:
    [[nodiscard]] const IProperties* current() const { return getProperties(getVariantName()); }
};
} // namespace Tolvane
