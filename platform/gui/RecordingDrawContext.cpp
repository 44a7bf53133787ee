#include "platform/gui/RecordingDrawContext.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CFontDesc.h"

#include <fmt/format.h>

namespace Vgui
{
std::string RecordingDrawContext::text(const CColor& c)
{
    return fmt::format("{},{},{},{}", c.red, c.green, c.blue, c.alpha);
}

std::string RecordingDrawContext::text(const CRect& r)
{
    return fmt::format("{} {} {} {}", r.left, r.top, r.right, r.bottom);
}

std::string RecordingDrawContext::text(CDrawStyle s)
{
    switch (s)
    {
    case kDrawStroked: return "stroked";
    case kDrawFilled: return "filled";
    case kDrawFilledAndStroked: return "filledAndStroked";
    }
    return "?";
}

std::string RecordingDrawContext::commonState() const
{
    std::string out = fmt::format(" mode={}", state.drawMode == kAntiAliasing ? "antialiased" : "aliased");
    if (state.globalAlpha != 1.f)
        out += fmt::format(" alpha={}", state.globalAlpha);
    if (!state.transform.isIdentity())
    {
        const auto& t = state.transform;
        out += fmt::format(" transform={},{},{},{},{},{}", t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
    }
    return out;
}

std::string RecordingDrawContext::strokeState() const
{
    return fmt::format("frame={} width={}{}", text(state.frameColor), state.lineWidth,
                       state.lineStyle == CLineStyle::kDashed ? " dashed" : "");
}

std::string RecordingDrawContext::fillState() const
{
    return fmt::format("fill={}", text(state.fillColor));
}

std::string RecordingDrawContext::styleState(CDrawStyle s) const
{
    switch (s)
    {
    case kDrawStroked: return strokeState();
    case kDrawFilled: return fillState();
    case kDrawFilledAndStroked: return fillState() + " " + strokeState();
    }
    return {};
}

void RecordingDrawContext::record(const std::string& call, const std::string& stateText)
{
    calls.push_back(call + " | " + stateText + commonState());
}

std::vector<std::string> RecordingDrawContext::getCallsWithoutState() const
{
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const auto& c : calls)
        out.push_back(c.substr(0, c.find(" | ")));
    return out;
}

void RecordingDrawContext::drawLine(const CPoint& from, const CPoint& to)
{
    record(fmt::format("drawLine {} {} {} {}", from.x, from.y, to.x, to.y), strokeState());
}

void RecordingDrawContext::drawRect(const CRect& rect, CDrawStyle style)
{
    record(fmt::format("drawRect {} {}", text(rect), text(style)), styleState(style));
}

void RecordingDrawContext::drawEllipse(const CRect& rect, CDrawStyle style)
{
    record(fmt::format("drawEllipse {} {}", text(rect), text(style)), styleState(style));
}

void RecordingDrawContext::drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style)
{
    record(fmt::format("drawArc {} {} {} {}", text(rect), startAngle, endAngle, text(style)), styleState(style));
}

void RecordingDrawContext::drawPolygon(const std::vector<CPoint>& points, CDrawStyle style)
{
    std::string p;
    for (const auto& pt : points)
        p += fmt::format(" {},{}", pt.x, pt.y);
    record(fmt::format("drawPolygon{} {}", p, text(style)), styleState(style));
}

void RecordingDrawContext::drawPoint(const CPoint& p, const CColor& color)
{
    record(fmt::format("drawPoint {} {} {}", p.x, p.y, text(color)), "");
}

void RecordingDrawContext::drawString(const std::string& str, const CRect& rect, CHoriTxtAlign align, bool antialias)
{
    const auto* font = state.font.get();
    record(fmt::format("drawString \"{}\" {} align={}{}", str, text(rect), static_cast<int>(align), antialias ? "" : " aliasedText"),
           fmt::format("fontColor={} font={}", text(state.fontColor),
                       font != nullptr ? fmt::format("{},{},{}", font->getName(), font->getSize(), font->getStyle()) : "none"));
}

void RecordingDrawContext::drawBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha)
{
    record(fmt::format("drawBitmap {}x{} {} offset={},{} alpha={}", bitmap.getWidth(), bitmap.getHeight(), text(dest),
                       offset.x, offset.y, alpha),
           "");
}

void RecordingDrawContext::clearRect(const CRect& rect)
{
    record(fmt::format("clearRect {}", text(rect)), "");
}

void RecordingDrawContext::drawGraphicsPath(CGraphicsPath& path, CGraphicsPath::FillMode mode, const CGraphicsTransform*)
{
    const char* m = mode == CGraphicsPath::kStroked ? "stroked" : mode == CGraphicsPath::kFilledEvenOdd ? "evenOdd" : "filled";
    record(fmt::format("drawGraphicsPath {} {}", m, path.describe()),
           mode == CGraphicsPath::kStroked ? strokeState() : fillState());
}

void RecordingDrawContext::fillLinearGradient(CGraphicsPath& path, const CGradient& gradient, const CPoint& start,
                                              const CPoint& end, bool evenOdd, const CGraphicsTransform*)
{
    std::string stops;
    for (const auto& s : gradient.getColorStops())
        stops += fmt::format(" {}:{}", s.offset, text(s.color));
    record(fmt::format("fillLinearGradient {} {} {} {}{}{} {}", start.x, start.y, end.x, end.y, stops,
                       evenOdd ? " evenOdd" : "", path.describe()),
           "");
}

void RecordingDrawContext::fillRadialGradient(CGraphicsPath& path, const CGradient& gradient, const CPoint& center,
                                              CCoord radius, const CPoint& originOffset, bool evenOdd, const CGraphicsTransform*)
{
    std::string stops;
    for (const auto& s : gradient.getColorStops())
        stops += fmt::format(" {}:{}", s.offset, text(s.color));
    record(fmt::format("fillRadialGradient {} {} r={} origin={},{}{}{} {}", center.x, center.y, radius, originOffset.x,
                       originOffset.y, stops, evenOdd ? " evenOdd" : "", path.describe()),
           "");
}
} // namespace Vgui
