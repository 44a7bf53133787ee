#pragma once

#include "ui/toolkit/AbstractBitmapBox.h"
#include "ui/toolkit/SkinResources.h"
#include "ui/toolkit/SkinVariant.h"

#include <string>

namespace Tolvane
{
/** Start and end angle of the value arc, degrees counter-clockwise from the top. */
struct KnobArcData
{
    virtual ~KnobArcData() = default;
    float startAngle = 210.f;
    float endAngle = 150.f;
};

/** A rotary knob drawn with vectors (disc, value arc, optional secondary arc with two draggable
    handles, pointer mark) or from a filmstrip. Its travel runs from 150 degrees (lower left, the
    minimum) through the top to -150 (lower right, the maximum). Dragging up or right raises the
    value by the range per drag distance in pixels; Shift gives a tenth. A drag is one edit
    gesture from its first change of a value to the release; a press that changes nothing (a
    click, a double click) brackets no gesture. */
class VectorKnobBase : public AbstractBitmapBox
{
public:
    /** The look of one variant (the knob item's keys). */
    struct IProperties
    {
        virtual ~IProperties() = default;
        Vgui::SharedPointer<CFontDescEx> font;
        Vgui::CColor textColor = Vgui::kMagentaCColor;
        Vgui::CColor arcColor = Vgui::kMagentaCColor;
        Vgui::CColor discFrameColor = Vgui::kTransparentCColor;
        Vgui::CColor discBackgroundColor = Vgui::kTransparentCColor;
        Vgui::CColor markColor = Vgui::kMagentaCColor;
        Vgui::SharedPointer<CBitmapEx> backgroundBitmap;
        Vgui::SharedPointer<CBitmapEx> textureBitmap; ///< carried, not drawn
        Vgui::SharedPointer<CBitmapEx> lightingBitmap;
        float textureAlpha = 0.5f;
        float lightingAlpha = 0.5f;
        std::int32_t arcLineWidth = 1;
        std::int32_t arcInsetX = 0;
        std::int32_t arcInsetY = 0;
        Vgui::CPoint mouseableAreaInset{0, 0};
        Vgui::CColor secondaryArcColor = Vgui::kMagentaCColor;
        Vgui::CColor secondaryArcHandleStartColor = Vgui::kMagentaCColor;
        Vgui::CColor secondaryArcHandleEndColor = Vgui::kMagentaCColor;
        std::int32_t secondaryArcLineWidth = 0; ///< 0: no secondary arc
        std::int32_t secondaryArcHandleStartLength = 0;
        std::int32_t secondaryArcHandleEndLength = 0;
        std::int32_t secondaryArcInsetX = 0;
        std::int32_t secondaryArcInsetY = 0;
        std::int32_t discInsetX = 0;
        std::int32_t discInsetY = 0;
        std::int32_t discLineWidth = 0;
        std::int32_t markLength = 1;
        float markLengthCoeff = 1.f;
        std::int32_t markWidth = 0;
        std::int32_t dragDirection = 2; ///< 0 horizontal, 1 vertical, 2 either
        float dragScale = 1.f;
        /** Reads the keys of class cls in variant, with the knob item's defaults. */
        void read(const std::string& cls, SkinVariant::Variant variant);
    };

    /** Pixels of travel for the whole range when none (or less than 1) is set. */
    static constexpr std::int32_t defaultDragDistance = 100;

    VectorKnobBase(const std::string& className, Vgui::IControlListener* listener, std::int32_t tag);

    /** Pixels of mouse travel for the whole range; below 1 takes the default (100). */
    virtual void setDragDistance(std::int32_t pixels);
    [[nodiscard]] std::int32_t getDragDistance() const noexcept { return dragDistance; }
    /** setValue and, when v differs from the old value, valueChanged (unless notifyOnEndEditOnly). */
    virtual void setValueAndNotify(float v);
    [[nodiscard]] virtual const IProperties* getProperties(SkinVariant::Variant variant) const = 0;
    [[nodiscard]] virtual SkinVariant::Variant getVariantName() const;
    [[nodiscard]] virtual const IProperties* getCurrentProperties() const { return getProperties(getVariantName()); }
    [[nodiscard]] virtual Vgui::CColor getArcColor() const;
    [[nodiscard]] virtual Vgui::CColor getSecondaryArcColor() const;
    [[nodiscard]] virtual float getSecondaryStart() const { return secondaryStart; }
    [[nodiscard]] virtual float getSecondaryEnd() const { return secondaryEnd; }
    virtual void setSecondaryStart(float v);
    virtual void setSecondaryEnd(float v);
    virtual void onSecondaryArcStartChanged() {}
    virtual void onSecondaryArcEndChanged() {}
    [[nodiscard]] virtual bool hasSecondaryArc() const;
    virtual void setArcMode(std::int32_t mode);
    [[nodiscard]] virtual std::int32_t getArcMode() const { return arcMode; }
    virtual void setDragInverted(std::int32_t n) { dragInverted = n; }
    [[nodiscard]] virtual std::int32_t isDragInverted() const { return dragInverted; }
    /** The value times 100 as a decimal integer. */
    virtual bool getValueText(std::string& buffer) const;
    [[nodiscard]] virtual bool isSpecialText() const { return false; }
    float getDisplayValue() const override { return getValue(); }
    virtual void setStartAngle(float a) { arc.startAngle = a; invalid(); }
    virtual void setEndAngle(float a) { arc.endAngle = a; invalid(); }
    [[nodiscard]] virtual float getStartAngle() const { return arc.startAngle; }
    [[nodiscard]] virtual float getEndAngle() const { return arc.endAngle; }

    /** Frame selection, the value's arc angles and a redraw; no notification. */
    void setValue(float v) override;
    Vgui::CBitmap* getBitmap() const override;
    void draw(Vgui::CDrawContext* context) override;
    bool attached(Vgui::CView* parent) override;
    void endEdit() override;
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    bool onWheel(const Vgui::CPoint& where, float distance, const Vgui::CButtonState& buttons) override;

    void setNotifyOnEndEditOnly(bool b) { notifyOnEndEditOnly = b; }
    [[nodiscard]] bool getNotifyOnEndEditOnly() const noexcept { return notifyOnEndEditOnly; }
    [[nodiscard]] const std::string& getSkinClassName() const noexcept { return skinClass; }
    /** The sweep of the secondary arc: from the angle of the larger of the two values to the
        angle of the smaller, counter-clockwise, so it covers the travel between them. */
    [[nodiscard]] static std::pair<float, float> secondaryArcAngles(float start, float end);

protected:
    void updateAngles();

    std::string skinClass;
    std::int32_t dragDistance = defaultDragDistance;
    KnobArcData arc;
    std::int32_t arcMode = 0;
    std::int32_t dragInverted = 0;
    Vgui::CPoint dragStart{-1, -1};
    Vgui::CPoint dragLast{-1, -1};
    float dragStartValue = 0;
    double travelPerPixel = 0;
    std::int32_t dragTarget = 0; ///< 0 the value, 1 the secondary start, 2 the secondary end
    float secondaryStart = 0;
    float secondaryEnd = 0;
    Vgui::CPoint secondaryStartGrab{-1000, -1000};
    Vgui::CPoint secondaryEndGrab{-1000, -1000};
    bool notifyOnEndEditOnly = false;
    /** A press was accepted and not yet released: only then do moves drag. */
    bool dragging = false;
    /** The drag has changed a value, so its edit gesture is open until the release. */
    bool gestureOpen = false;
};
} // namespace Tolvane
