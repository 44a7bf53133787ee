#pragma once

#include "platform/gui/CControl.h"
#include "ui/toolkit/IHoverable.h"
#include "ui/toolkit/SkinResources.h"
#include "ui/toolkit/SkinVariant.h"

#include <string>

namespace Vgui
{
class CDrawContext;
}

namespace Tolvane
{
/** A linear fader: a track strip, a value fill (from the start, or from the middle when
    bipolar), a handle and an optional label. The value (0..1) follows the pointer's absolute
    position along the track; Shift moves a tenth of the way, Command-click sets the default. A
    press is one edit gesture from its first change of the value to the release. */
class AbstractSlider : public Vgui::CControl, public IHoverable
{
public:
    /** The look of one variant. */
    struct IProperties
    {
        virtual ~IProperties() = default;
        Vgui::SharedPointer<CBitmapEx> handleBitmap;
        Vgui::SharedPointer<CBitmapEx> handleShadowBitmap;
        Vgui::SharedPointer<CBitmapEx> backgroundBitmap;
        Vgui::SharedPointer<CBitmapEx> fillBitmap;
        Vgui::CColor borderColor = Vgui::kMagentaCColor;
        Vgui::CColor backgroundColor = Vgui::kMagentaCColor;
        Vgui::CColor fillColor = Vgui::kMagentaCColor;
        Vgui::CColor handleBorderColor = Vgui::kMagentaCColor;
        Vgui::CColor handleBackgroundColor = Vgui::kMagentaCColor;
        Vgui::SharedPointer<CFontDescEx> font;
        Vgui::CColor textColor = Vgui::kMagentaCColor;
        Vgui::CHoriTxtAlign textAlignment = Vgui::kLeftText;
        Vgui::CPoint textPosition{0, 0};   ///< moves the label, pixels
        std::int32_t borderWidth = 1;      ///< pixels
        std::int32_t handleBorderWidth = 1; ///< pixels
        /** Reads the slider keys of class cls in variant (see Slider). */
        void read(const std::string& cls, SkinVariant::Variant variant);
    };
    /** The geometry of one slider class (not per variant). */
    struct IGlobalProperties
    {
        virtual ~IGlobalProperties() = default;
        Vgui::CPoint handleSize{0, 0};
        Vgui::CRect handleRange;           ///< relative to the slider's left-top
        bool isHorizontal = true;
        bool isReversed = false;
        std::int32_t stripWidth = 4;
        std::int32_t stripInset = 0;
        std::int32_t stripOffset = 0;
        /** Reads the keys of class cls; the handle range defaults to the class rectangle at (0, 0). */
        void read(const std::string& cls, SkinVariant::Variant variant);
    };

    AbstractSlider(const Vgui::CRect& size, Vgui::IControlListener* listener, std::int32_t tag);

    // Values ----
    /** Nothing when v equals the value; else stores it and lays the slider out. */
    void setValue(float v) override;
    /** setValue, then the listener hears valueChanged (always). */
    virtual void notifyValue(float v);
    /** Bipolar display: the fill runs from the middle. */
    void setState(bool bipolar);
    [[nodiscard]] bool getState() const noexcept { return bipolar; }
    /** Positions per travel: below 2 the slider is continuous (1 would divide by zero). */
    void setNumSteps(std::int32_t n) { numSteps = n; }
    [[nodiscard]] std::int32_t getNumSteps() const noexcept { return numSteps; }
    void setLabel(std::string l) { label = std::move(l); invalid(); }
    [[nodiscard]] const std::string& getLabel() const noexcept { return label; }
    /** The value a Command-click sets; 0 here. */
    [[nodiscard]] virtual float getDefaultValue() const { return 0.f; }

    // Skin ----
    [[nodiscard]] virtual SkinVariant::Variant getVariantName() const;
    virtual void refresh() { invalid(); }
    [[nodiscard]] virtual float getDisplayValue() const { return getValue(); }
    [[nodiscard]] virtual const IProperties* getCurrentProperties() const { return getProperties(getVariantName()); }
    [[nodiscard]] virtual const IProperties* getProperties(SkinVariant::Variant variant) const = 0;
    [[nodiscard]] virtual const IGlobalProperties* getGlobalProperties() const = 0;
    [[nodiscard]] virtual Vgui::CColor getFillColor() const = 0;
    [[nodiscard]] virtual Vgui::CBitmap* getFillBitmap() const = 0;
    virtual void drawText(Vgui::CDrawContext* context, const std::string& text, Vgui::CHoriTxtAlign alignment);
    virtual void drawFill(Vgui::CDrawContext* context);
    virtual void drawHandle(Vgui::CDrawContext* context, const IProperties& properties);
    /** Recomputes the strip, fill and handle rectangles. */
    virtual void updateGeometry();

    void draw(Vgui::CDrawContext* context) override;
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseEntered(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseExited(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    bool onWheel(const Vgui::CPoint& where, float distance, const Vgui::CButtonState& buttons) override;
    void setViewSize(const Vgui::CRect& rect, bool invalid = true) override;
    void hoverChanged() override { invalid(); }

    [[nodiscard]] const Vgui::CRect& getStripRect() const noexcept { return stripRect; }
    [[nodiscard]] const Vgui::CRect& getFillRect() const noexcept { return fillRect; }
    [[nodiscard]] const Vgui::CRect& getHandleRect() const noexcept { return handleRect; }
    [[nodiscard]] bool isHovered() const noexcept { return hovered; }
    void setHoverEnabled(bool e) { hoverTracking = e; }

protected:
    /** The handle range in the parent's coordinates, inset by 2 on every side. */
    [[nodiscard]] Vgui::CRect trackRect() const;

    bool hovered = false;
    bool hoverTracking = true;
    /** A press was accepted and not yet released: only then do moves change the value (a
        Command-click or a press elsewhere leaves later moves without effect). */
    bool dragging = false;
    /** The press has changed the value, so its edit gesture is open until the release. */
    bool gestureOpen = false;
    std::int32_t numSteps = 0;
    bool bipolar = false;
    Vgui::CRect stripRect;
    Vgui::CRect fillRect;
    Vgui::CRect handleRect;
    std::string label;
};
} // namespace Tolvane
