#pragma once

#include "platform/gui/Animator.h"
#include "platform/gui/CControl.h"
#include "platform/gui/CViewContainer.h"
#include "ui/toolkit/NamedObject.h"

#include <functional>

namespace Tolvane
{
/** A container with a rounded, bordered background that centres itself in its frame while it
    is the frame's modal view. */
class AbstractPanel : public Vgui::CViewContainer
{
public:
    explicit AbstractPanel(const Vgui::CRect& size);

    void setBorderColor(const Vgui::CColor& c) { borderColor = c; invalid(); }
    [[nodiscard]] Vgui::CColor getBorderColor() const noexcept { return borderColor; }
    /** Corner radius in pixels; 0 draws the plain container background. */
    void setRadius(int r) { radius = r; invalid(); }
    [[nodiscard]] int getRadius() const noexcept { return radius; }
    /** Border width in pixels; 0 draws no border. */
    void setBorderWidth(int w) { borderWidth = w; invalid(); }
    [[nodiscard]] int getBorderWidth() const noexcept { return borderWidth; }

    bool attached(Vgui::CView* parent) override;
    void drawBackgroundRect(Vgui::CDrawContext* context, const Vgui::CRect& rect) override;
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "AbstractPanel") == 0 || CViewContainer::isTypeOf(s); }

private:
    Vgui::CColor borderColor = Vgui::kTransparentCColor;
    int radius = 0;
    int borderWidth = 0;
};

inline constexpr const char* ModalObscurerClassName = "ModalObscurer";

/** The frame-wide veil under a modal view, in the colour of skin class "ModalBackground". Opaque
    and on top of everything but the modal view, it keeps clicks from the views beneath. */
class ModalObscurer : public Vgui::CControl, public NamedObject<&ModalObscurerClassName>
{
public:
    explicit ModalObscurer(const Vgui::CRect& size) : Vgui::CControl(size, nullptr, 0) {}

    /** "ModalBackground.color" (its "template" class's colour as default, then the store's
        default colour), read once and kept until the skin store's singletons go. */
    [[nodiscard]] static Vgui::CColor getColor();

    void draw(Vgui::CDrawContext* context) override;
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "ModalObscurer") == 0 || Vgui::CControl::isTypeOf(s); }
};

/** A scroll animation's timing: from start to end over durationMs along an easing curve. Its
    position is the animated value itself (not a 0..1 progress). */
class AnimationEffect : public Vgui::ITimingFunction
{
public:
    using Easing = std::function<float(float)>;

    AnimationEffect(float start, float end, Easing easing, unsigned durationMs)
        : start(start), end(end), easing(std::move(easing)), duration(durationMs) {}

    /** start + (end - start) * easing(min(1, ms / duration)). */
    [[nodiscard]] float getPosition(std::uint32_t ms) override;
    [[nodiscard]] bool isDone(std::uint32_t ms) override { return ms >= duration; }

    /** The default easing 1 - 2^(-10 t), exactly 1 at t = 1. */
    [[nodiscard]] static float exponentialOut(float t);

private:
    float start;
    float end;
    Easing easing;
    unsigned duration;
};

/** Geometry of a box list: boxes of one size in columns with gaps between them. */
struct BoxListGeometry
{
    Vgui::CRect box;   ///< one box at the origin
    int columns = 1;
    double horizontalGap = 0;
    double verticalGap = 0;

    /** The box of entry index: offset by (box width + gap) per column and (height + gap) per row. */
    [[nodiscard]] Vgui::CRect itemRect(int index) const;
    /** The content rectangle that holds count boxes (0 x 0 for none). */
    [[nodiscard]] Vgui::CRect contentRect(int count) const;
    /** The wheel step for a visible extent over a content extent: 5 % of the visible part,
        0 when the content is empty. */
    [[nodiscard]] static float wheelIncrement(double visible, double content);
};
} // namespace Tolvane
