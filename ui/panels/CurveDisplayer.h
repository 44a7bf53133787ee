#pragma once

#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/SkinVariant.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Tolvane
{
/** Draws a function of one variable across a view: per pixel column one value, placed on the
    vertical range, filled from the zero line (plain or with a colour gradient), joined by a
    line, with a grid and two axes; converts between values and pixels both ways for mouse
    editing. Subclasses give the function (getValue) and the view rectangle. GUI thread. */
class ICurveDisplayer
{
public:
    /** The look of a curve; a transparent colour (255, 255, 255, 0) switches its element off. */
    struct ICurveDisplayerProperties
    {
        Vgui::CColor curveColor = Vgui::kTransparentCColor;
        Vgui::CColor fillColor = Vgui::kTransparentCColor;
        Vgui::CColor fillColorGradientEnd = Vgui::kTransparentCColor;
        bool fillWithGradient = false;
        /** The gradient step follows the view height (2 / height), not each column's length. */
        bool uniformGradient = false;
        /** Amount 0..1 of random dithering of the gradient. */
        double gradientRandomization = 0;
        double curveLineWidth = 1;
        Vgui::CColor horizontalAxisColor = Vgui::kTransparentCColor;
        double horizontalAxisValue = 0;
        Vgui::CColor verticalAxisColor = Vgui::kTransparentCColor;
        double verticalAxisValue = 0;
        double axisLineWidth = 1;
        Vgui::CColor playHeadColor = Vgui::kTransparentCColor;
        double gridLineWidth = 1;
        /** Divisions across (x) and down (y); 0: none in that direction. */
        Vgui::CPoint gridSize{0, 0};
        Vgui::CColor gridColor = Vgui::kTransparentCColor;
        /** Include the outer grid lines on the borders. */
        bool drawGridFrame = false;
        /** Keep fractional pixel positions; otherwise every point is rounded to whole pixels. */
        bool drawAntialiased = false;

        /** Reads the keys of skin class cls for variant (each key + "." + variant name). */
        void read(const std::string& cls, SkinVariant::Variant variant);
    };

    /** Bends a curve function while the user drags (pulse width, sync or clip). */
    class Deformer
    {
    public:
        virtual ~Deformer() = default;
        virtual void setReference(float a, float b) = 0;
        virtual void setAmount(float a, float b) = 0;
        /** The bent curve at x (0..1). */
        [[nodiscard]] virtual float deform(const std::function<float(float)>& curve, float x) = 0;

        // The drag a deformable display runs: the press sets the reference, each move the
        // amount (x 0..1 across the canvas, y a curve value), and the curve reads through it.
        void start(float x, float y) { setReference(x, y); }
        void move(float x, float y) { setAmount(x, y); }
        [[nodiscard]] float apply(const std::function<float(float)>& curve, float x) { return deform(curve, x); }
    };
    /** Maps 0..w of the input onto 0..s and the rest onto s..1, plus a bump of height A - B and
        half-width 0.05 at s; the result limited to -1..1. */
    class PwmDeformer : public Deformer
    {
    public:
        /** s := a (centre), B := b (reference level). */
        void setReference(float a, float b) override;
        /** w := a unless a is exactly 0 or 1; A := b. */
        void setAmount(float a, float b) override;
        [[nodiscard]] float deform(const std::function<float(float)>& curve, float x) override;

        float width = 0.5f;
        float centre = 0.0f;
        float level = 0.0f;
        float referenceLevel = 0.0f;
    };
    /** The curve up to r, then once more from its start squeezed into r..1. */
    class SyncDeformer : public Deformer
    {
    public:
        void setReference(float, float) override {}
        /** r := a. */
        void setAmount(float a, float) override { syncPoint = a; }
        [[nodiscard]] float deform(const std::function<float(float)>& curve, float x) override;

        float syncPoint = 0.0f;
    };
    /** Limits the curve to c from above (c >= 0) or from below (c < 0). */
    class ClipDeformer : public Deformer
    {
    public:
        void setReference(float, float) override {}
        /** c := b. */
        void setAmount(float, float b) override { clipLevel = b; }
        [[nodiscard]] float deform(const std::function<float(float)>& curve, float x) override;

        float clipLevel = 0.0f;
    };

    /** The gradient dithering's random sequence: a 64-bit linear congruential state starting at
        568731, stepped as state * 1664525 + 1013904223. It is this displayer's own state (the
        audio side keeps its own), so drawing never races with a module drawing noise. */
    class RandomGenerator
    {
    public:
        static constexpr std::uint64_t seed = 568731;
        /** One step: (bits 16..31 of the new state - 32768) / 32768, in -1..1. */
        [[nodiscard]] float next() noexcept;
        /** One step mapped to 0..1, as the fill uses it. */
        [[nodiscard]] float nextUnit() noexcept { return (next() + 1.0f) / 2.0f; }
        [[nodiscard]] std::uint64_t getState() const noexcept { return state; }
        void reset(std::uint64_t s = seed) noexcept { state = s; }

    private:
        std::uint64_t state = seed;
    };

    virtual ~ICurveDisplayer() = default;

    /** Number of pixel columns. */
    [[nodiscard]] virtual int getNumPoints() = 0;
    /** The view's rectangle in its parent's coordinates; its top-left is added to every point. */
    [[nodiscard]] virtual Vgui::CRect getViewRect() = 0;
    [[nodiscard]] virtual float getMinX() { return 0.0f; }
    [[nodiscard]] virtual float getMaxX() { return 1.0f; }
    [[nodiscard]] virtual float getMinY() { return -1.0f; }
    [[nodiscard]] virtual float getMaxY() { return 1.0f; }
    /** The function at position 0..1 across the width. */
    [[nodiscard]] virtual float getValue(float position) = 0;
    virtual void beginCurve() {}
    virtual void endCurve() {}
    /** Applied to every value before it is scaled. */
    [[nodiscard]] virtual float transformValue(float v) { return v; }
    /** Grid, fill and line per column, overlay, then the axes. */
    virtual void drawCurve(Vgui::CDrawContext* context, const ICurveDisplayerProperties& properties);
    /** Called after the points, before the axes. */
    virtual void drawOverlay(Vgui::CDrawContext* context, const ICurveDisplayerProperties& properties)
    {
        (void)context;
        (void)properties;
    }

    // Value space and pixels ----
    [[nodiscard]] double valueToX(double x);
    /** The minimum maps to the lowest row of the display rectangle, bottom - 1, the maximum to
        its top row, top. */
    [[nodiscard]] double valueToY(double y);
    [[nodiscard]] float xToValue(bool clamp, double x);
    [[nodiscard]] float yToValue(bool clamp, double y);
    /** A line between two value points, mapped, moved by the view's top-left and rounded to
        whole pixels when integral; colour and width as set in the context. */
    void drawValueLine(Vgui::CDrawContext* context, Vgui::CLineStyle lineStyle, bool integral, double x1, double y1,
                       double x2, double y2);
    /** A filled rectangle between two value points, at least minWidth pixels wide. */
    void drawValueRect(Vgui::CDrawContext* context, double x1, double y1, double x2, double y2, double minWidth);

    /** Display rectangle in view-local pixels. */
    double left = 0, top = 0, right = 0, bottom = 0;
    /** Values are multiplied by it before they are placed on the vertical range. */
    float verticalScale = 1.0f;
    RandomGenerator random;

private:
    void fillColumn(Vgui::CDrawContext* context, const ICurveDisplayerProperties& properties, const Vgui::CPoint& zero,
                    const Vgui::CPoint& p, double viewHeight);
};
} // namespace Tolvane
