#pragma once

#include "platform/gui/CControl.h"
#include "ui/toolkit/IHoverable.h"

namespace Vgui
{
class CBitmap;
class CDrawContext;
}

namespace Tolvane
{
/** A box painted from one frame of a filmstrip: frames are stacked vertically in one bitmap,
    each as tall as the view. While there is more than one frame, value and frame follow each
    other (value v shows frame trunc((frames - 1) v + 0.5)). */
class AbstractBitmapBox : public Vgui::CControl, public IHoverable
{
public:
    AbstractBitmapBox(const Vgui::CRect& size, Vgui::IControlListener* listener, std::int32_t tag);

    void draw(Vgui::CDrawContext* context) override;
    Vgui::CMouseEventResult onMouseEntered(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseExited(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** With usesPixelHitTest, a hit needs a non-transparent pixel of the first frame there. */
    bool hitTest(const Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** Clamps v into the range, stores it and moves to its frame. */
    void setValue(float v) override;

    /** Shows frame index, clamped to 0..frames - 1; the value follows while hasFrames. */
    virtual void setFrame(std::int32_t index);
    [[nodiscard]] virtual bool usesPixelHitTest() const { return false; }
    [[nodiscard]] virtual bool hasFrames() const { return frameCount > 1; }
    [[nodiscard]] virtual std::int32_t valueToFrame(float v) const;
    [[nodiscard]] virtual float frameToValue(std::int32_t frame) const;
    [[nodiscard]] virtual Vgui::CBitmap* getBitmap() const = 0;
    [[nodiscard]] virtual std::int32_t getFrame() const { return currentFrame; }
    [[nodiscard]] virtual bool crossfadesFrames() const { return false; }
    [[nodiscard]] virtual float getAlpha() const { return 1.f; }
    [[nodiscard]] virtual float getDisplayValue() const { return getValue(); }
    void hoverChanged() override { invalid(); }

    /** Recounts the frames after the bitmap or the size changed, and selects the value's frame. */
    void updateFrame();
    [[nodiscard]] std::int32_t getFrameCount() const noexcept { return frameCount; }

    [[nodiscard]] bool isHovered() const noexcept { return hovered; }
    [[nodiscard]] bool isHoverEnabled() const noexcept { return hoverEnabled; }
    void setHoverEnabled(bool e) { hoverEnabled = e; }

protected:
    /** Draws frame of the current bitmap at alpha (nothing without a bitmap). */
    void drawFrame(Vgui::CDrawContext* context, std::int32_t frame, float alpha);

    bool hovered = false;
    bool hoverEnabled = true;
    std::int32_t frameCount = 1;
    std::int32_t currentFrame = 0;
};
} // namespace Tolvane
