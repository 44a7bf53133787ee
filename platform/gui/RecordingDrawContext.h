#pragma once

#include "platform/gui/CDrawContext.h"

#include <string>
#include <vector>

namespace Vgui
{
/** A drawing context that draws nothing and records every primitive with the state it was
    drawn in, one line per call, for exact assertions in tests and the render tool's call log.

    Line form: the call, its arguments, then " |" and the state that applies to it, for example
    "drawRect 0 0 10 10 stroked | frame=255,0,0,255 width=1 mode=aliased". */
class RecordingDrawContext : public CDrawContext
{
public:
    void drawLine(const CPoint& from, const CPoint& to) override;
    void drawRect(const CRect& rect, CDrawStyle style) override;
    void drawEllipse(const CRect& rect, CDrawStyle style) override;
    void drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style) override;
    void drawPolygon(const std::vector<CPoint>& points, CDrawStyle style) override;
    void drawPoint(const CPoint& p, const CColor& color) override;
    void drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align, bool antialias) override;
    void drawBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha) override;
    void clearRect(const CRect& rect) override;
    void drawGraphicsPath(CGraphicsPath& path, CGraphicsPath::FillMode mode, const CGraphicsTransform* transform) override;
    void fillLinearGradient(CGraphicsPath& path, const CGradient& gradient, const CPoint& start, const CPoint& end,
                            bool evenOdd, const CGraphicsTransform* transform) override;
    void fillRadialGradient(CGraphicsPath& path, const CGradient& gradient, const CPoint& center, CCoord radius,
                            const CPoint& originOffset, bool evenOdd, const CGraphicsTransform* transform) override;

    /** Fails path creation from now on (as a backend that cannot make paths does). */
    void setPathsUnavailable(bool v) { pathsUnavailable = v; }
    CGraphicsPath* createGraphicsPath() override { return pathsUnavailable ? nullptr : CDrawContext::createGraphicsPath(); }

    [[nodiscard]] const std::vector<std::string>& getCalls() const noexcept { return calls; }
    /** The calls without their state part. */
    [[nodiscard]] std::vector<std::string> getCallsWithoutState() const;
    void clear() { calls.clear(); }

    /** Text forms used in the log. */
    [[nodiscard]] static std::string text(const CColor& c);
    [[nodiscard]] static std::string text(const CRect& r);
    [[nodiscard]] static std::string text(CDrawStyle s);

private:
    void record(const std::string& call, const std::string& stateText);
    [[nodiscard]] std::string strokeState() const;
    [[nodiscard]] std::string fillState() const;
    [[nodiscard]] std::string styleState(CDrawStyle s) const;
    [[nodiscard]] std::string commonState() const;

    std::vector<std::string> calls;
    bool pathsUnavailable = false;
};
} // namespace Vgui
