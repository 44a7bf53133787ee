#pragma once

#include "platform/gui/CBaseObject.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CGraphicsPath.h"

#include <string>
#include <vector>

namespace Vgui
{
class CBitmap;

enum CDrawStyle : std::int32_t
{
    kDrawStroked = 0,
    kDrawFilled = 1,
    kDrawFilledAndStroked = 2,
};

enum CDrawModeFlags : std::int32_t
{
    kAliasing = 0,
    kAntiAliasing = 1,
};

/** Solid, or dashed one unit on and one unit off. */
enum class CLineStyle : std::int32_t
{
    kSolid = 0,
    kDashed = 1,
};

/** A drawing context: the drawing state (separate frame, fill and font colours, line width and
    style, draw mode, clip, global alpha, transform stack) and the primitives. The state lives
    here; backends (raster over JUCE, recording for tests) implement the primitives.

    Coordinates are view coordinates after the current transform. Arcs take degrees, 0 at the
    top, counter-clockwise positive, and run counter-clockwise from the start angle to the end
    angle (equal angles draw nothing). "Aliased" one-unit lines are pixel-snapped rectangles. */
class CDrawContext
{
public:
    virtual ~CDrawContext() = default;

    // State ----
    void setFrameColor(const CColor& c) { state.frameColor = c; }
    void setFillColor(const CColor& c) { state.fillColor = c; }
    void setFontColor(const CColor& c) { state.fontColor = c; }
    [[nodiscard]] CColor getFrameColor() const { return state.frameColor; }
    [[nodiscard]] CColor getFillColor() const { return state.fillColor; }
    [[nodiscard]] CColor getFontColor() const { return state.fontColor; }
    void setLineWidth(CCoord w) { state.lineWidth = w; }
    [[nodiscard]] CCoord getLineWidth() const { return state.lineWidth; }
    void setLineStyle(CLineStyle s) { state.lineStyle = s; }
    [[nodiscard]] CLineStyle getLineStyle() const { return state.lineStyle; }
    void setDrawMode(std::int32_t m) { state.drawMode = m; }
    [[nodiscard]] std::int32_t getDrawMode() const { return state.drawMode; }
    /** Global alpha 0..1 multiplied into every colour drawn. */
    void setGlobalAlpha(float a) { state.globalAlpha = a; }
    [[nodiscard]] float getGlobalAlpha() const { return state.globalAlpha; }
    /** The font of drawString; the context keeps one reference. */
    void setFont(CFontDesc* font);
    [[nodiscard]] CFontDesc* getFont() const { return state.font.get(); }
    /** Clip rectangle in untransformed context coordinates. */
    void setClipRect(const CRect& r) { state.clip = r; }
    [[nodiscard]] CRect getClipRect() const { return state.clip; }

    /** Saves the whole state (restoreGlobalState brings it back). */
    void saveGlobalState() { stack.push_back(state); }
    void restoreGlobalState();
    /** Applies t after the current transform until the matching popTransform. */
    void pushTransform(const CGraphicsTransform& t);
    void popTransform();
    [[nodiscard]] const CGraphicsTransform& getCurrentTransform() const { return state.transform; }

    // Primitives ----
    virtual void drawLine(const CPoint& from, const CPoint& to) = 0;
    virtual void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked) = 0;
    virtual void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked) = 0;
    virtual void drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style = kDrawStroked) = 0;
    virtual void drawPolygon(const std::vector<CPoint>& points, CDrawStyle style = kDrawStroked) = 0;
    /** Sets one pixel to colour (blended), outside the frame and fill colours. */
    virtual void drawPoint(const CPoint& p, const CColor& color) = 0;
    /** Text in the font colour, vertically centred in rect, aligned horizontally; no ellipsis. */
    virtual void drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                            bool antialias = true) = 0;
    /** Width of text in the current font. */
    [[nodiscard]] virtual CCoord getStringWidth(const std::string& text);
    /** Draws bitmap into dest, reading from offset in the bitmap, at alpha 0..1. */
    virtual void drawBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset = {}, float alpha = 1.f) = 0;
    /** Clears rect to transparent. */
    virtual void clearRect(const CRect& rect) = 0;

    /** A new empty path; null when the backend cannot make paths. */
    [[nodiscard]] virtual CGraphicsPath* createGraphicsPath() { return new CGraphicsPath(); }
    virtual void drawGraphicsPath(CGraphicsPath& path, CGraphicsPath::FillMode mode = CGraphicsPath::kFilled,
                                  const CGraphicsTransform* transform = nullptr) = 0;
    virtual void fillLinearGradient(CGraphicsPath& path, const CGradient& gradient, const CPoint& start,
                                    const CPoint& end, bool evenOdd = false, const CGraphicsTransform* transform = nullptr) = 0;
    virtual void fillRadialGradient(CGraphicsPath& path, const CGradient& gradient, const CPoint& center,
                                    CCoord radius, const CPoint& originOffset = {}, bool evenOdd = false,
                                    const CGraphicsTransform* transform = nullptr) = 0;

    /** The counter-clockwise sweep from start to end in degrees, 0 <= sweep < 360. */
    [[nodiscard]] static double arcSweep(double startAngle, double endAngle);
    /** The point of the ellipse of rect at angle (degrees, 0 at the top, counter-clockwise). */
    [[nodiscard]] static CPoint arcPoint(const CRect& rect, double angle);

protected:
    struct State
    {
        CColor frameColor = kBlackCColor;
        CColor fillColor = kWhiteCColor;
        CColor fontColor = kBlackCColor;
        CCoord lineWidth = 1;
        CLineStyle lineStyle = CLineStyle::kSolid;
        std::int32_t drawMode = kAliasing;
        float globalAlpha = 1.f;
        SharedPointer<CFontDesc> font;
        CRect clip{-1e9, -1e9, 1e9, 1e9};
        CGraphicsTransform transform;
    };
    State state;

private:
    std::vector<State> stack;
    std::vector<CGraphicsTransform> transforms;
};
} // namespace Vgui
