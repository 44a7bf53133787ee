#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/toolkit/VectorKnob.h"

#include <duktape.h>

#include <cstdint>
#include <string>

namespace Tolvane
{
/** "Knob": the vector knob of the toolkit as a panel item, bound to a parameter tag. Its value
    changes reach the owner's listener (the parameter) and the script's "whenChanged"; the
    secondary arc's ends reach "whenSecondaryArcStartChanged" and "whenSecondaryArcEndChanged".
    Its looks are read per skin class and variant into records shared by every knob of that
    class. Main thread only. */
class CustomKnob : public CustomPanelItemControl<VectorKnob<&CustomClassName>>
{
public:
    /** The look of one skin class and variant: the knob's keys, with the pixel sizes
        multiplied by the UI scale (truncated). Shared, so a script write changes every knob
        of the class. */
    struct CustomProperties : Named::NamedProperties, VectorKnobBase::IProperties
    {
        CustomProperties(const Named& view, const std::string& variantText);
    };

    /** Pixels of mouse travel for the whole range unless the item's "numSteps" says otherwise. */
    static constexpr std::int32_t itemDragDistance = 200;

    /** The item's skin class (not the widget's built-in one). */
    using CustomPanelItem::getClassName;

    /** new Knob(className, vstParameter). */
    CustomKnob(const char* className, std::int32_t tag);

    /** The base steps, then "numSteps" (drag distance; below 1 the default 200), "bipolar"
        (arc mode 1), "numFrames" (below 1 counts as 1) and the rectangle: with a
        "backgroundBitmap" at "position" and one frame high, else the class's rectangle;
        "hasHover", and the tag. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;

    /** Stores and tells the listener only when v differs from the last notified value; tells
        "whenChanged" every time (both held back while notifyOnEndEditOnly is set). */
    void setValueAndNotify(float v) override;
    /** The widget's end of edit, then "whenChanged" once when changes were held back. */
    void endEdit() override;
    /** Tag -1: the control's own default; else the owner's default for the tag (the
        control's own while there is no owner). */
    [[nodiscard]] virtual float getDefaultValue() const;
    const IProperties* getProperties(SkinVariant::Variant variant) const override;
    /** The record of variant, shared by every knob of the class (script writes go here). */
    [[nodiscard]] CustomProperties* getCustomProperties(SkinVariant::Variant variant) const;
    void onSecondaryArcStartChanged() override;
    void onSecondaryArcEndChanged() override;

    /** The item's click and drag handlers, then the widget (a Command-click sets the
        item's default inside one edit). */
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** The item's release handlers, then the widget's; always handled. */
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    [[nodiscard]] bool isItemHovered() const override { return isHovered(); }
};

namespace Script
{
/** "Knob" with its members (on the panel item base). */
void registerKnobType(duk_context* ctx);
} // namespace Script
} // namespace Tolvane
