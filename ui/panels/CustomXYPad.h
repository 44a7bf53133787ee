#pragma once

#include "ui/panels/CustomContainer.h"
#include "ui/panels/CustomZntItem.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Znt
{
/** "XYPad": a panel that drives two values by dragging a hot spot inside its active
    rectangle. Each axis is a control of the panel's parameter binding (its tag from the
    constructor; negative: unbound), so a drag writes both parameters and the pad follows
    them. Its background blends four corner bitmaps by the point's distance to each corner;
    a mask bitmap can be drawn on the hot spot. It takes every mouse event: its hot spot and
    vertices get none. Skin under its class: "activeRectangle" (".position", ".size"; default
    (0, 0, 1, 1)), "flipY" (false), "hotSpotMask", "hotSpotMaskAlpha" (1). Main thread only. */
class CustomXYPad : public CustomZntItem<Tolvane::CustomContainer>
{
public:
    enum class Axis { x, y };

    /** One axis: a control the panel binds by tag, never placed in the view tree. Setting it
        from outside (parameter pushes, "valueX"/"valueY") clamps the value to 0..1 and places
        the hot spot from the value as requested. */
    class FakeControl : public Vgui::CControl
    {
    public:
        FakeControl(CustomXYPad& pad, Axis axis, std::int32_t tag);
        void setValue(float v) override;
        /** The control's own setter: clamped to 0..1, the hot spot left where it is. */
        void setValueOnly(float v);
        void draw(Vgui::CDrawContext*) override {}

    private:
        CustomXYPad& pad;
        Axis axis;
    };

    /** new XYPad(className, tagX, tagY). */
    CustomXYPad(const char* className, std::int32_t xTag, std::int32_t yTag);
    ~CustomXYPad() override;

    /** The panel's steps, the skin, then binds the axes whose tags are not negative. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** The four corner bitmaps by distance, then the hot-spot mask. */
    void drawBackgroundRect(Vgui::CDrawContext* context, const Vgui::CRect& rect) override;

    /** Moves the hot spot on one axis so that its centre sits at value v of the active
        rectangle (v not clamped); edges rounded to whole pixels. */
    void placeHotSpot(Axis axis, double v);

    // Script members ----
    void setHotSpot(Tolvane::CustomPanelItem* item);
    [[nodiscard]] Tolvane::CustomPanelItem* getHotSpot() const;
    void setAxisValue(Axis axis, float v) { control(axis).setValue(v); }
    [[nodiscard]] float getAxisValue(Axis axis) const { return axis == Axis::x ? xControl->getValue() : yControl->getValue(); }
    void addVertex(Tolvane::CustomPanelItem* item);
    /** Removes the item's view from the pad and the vertices; on the hot spot, the pad lets go
        of its hot spot too. */
    void removeVertex(Tolvane::CustomPanelItem* item);
    /** Corner bitmap index (0..3; others are ignored) from the skin's raw key. */
    void setBitmap(std::int32_t index, const std::string& key);

    [[nodiscard]] const Vgui::CRect& getActiveRectangle() const noexcept { return active; }
    [[nodiscard]] FakeControl& control(Axis axis) const noexcept { return axis == Axis::x ? *xControl : *yControl; }
    [[nodiscard]] const std::vector<Vgui::CView*>& getVertices() const noexcept { return vertices; }

private:
    /** The hot spot's view while the pad still holds it as a child. */
    [[nodiscard]] Vgui::CView* heldHotSpot() const;
    void dragTo(const Vgui::CPoint& where);

    std::vector<Vgui::CView*> vertices;
    Vgui::CView* hotSpotView = nullptr;
    Tolvane::CustomPanelItem* hotSpotItem = nullptr;
    Vgui::CRect active{0, 0, 1, 1};
    bool flipY = false;
    FakeControl* xControl;
    FakeControl* yControl;
    std::array<Vgui::CBitmap*, 4> corners{}; // owned by the skin store
    Vgui::CBitmap* mask = nullptr;           // owned by the skin store
    float maskAlpha = 1.f;
};
} // namespace Znt
