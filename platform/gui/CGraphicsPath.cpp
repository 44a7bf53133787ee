#include "platform/gui/CGraphicsPath.h"

#include "platform/gui/CFontDesc.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace Vgui
{
namespace
{
CGraphicsPath::Element el(CGraphicsPath::Kind kind, const CRect& rect, const CPoint& p1, const CPoint& p2, const CPoint& p3)
{
    CGraphicsPath::Element e;
    e.kind = kind;
    e.rect = rect;
    e.p1 = p1;
    e.p2 = p2;
    e.p3 = p3;
    return e;
}
} // namespace

CGraphicsTransform& CGraphicsTransform::rotate(double degrees)
{
    const double r = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    *this = CGraphicsTransform{c, -s, s, c, 0, 0} * *this;
    return *this;
}

void CGradient::addColorStop(double offset, const CColor& color)
{
    if (stops.size() >= maxColorStops)
        return;
    const Stop stop{std::clamp(offset, 0.0, 1.0), color};
    auto at = std::upper_bound(stops.begin(), stops.end(), stop.offset, [](double o, const Stop& s) { return o < s.offset; });
    stops.insert(at, stop);
}

bool CGraphicsPath::push(Element&& e)
{
    if (elements.size() >= maxElements)
        return false;
    elements.push_back(std::move(e));
    return true;
}

CGraphicsPath::~CGraphicsPath()
{
    for (auto* f : fonts)
        f->forget();
}

void CGraphicsPath::beginSubpath(const CPoint& start) { push(el(Kind::kBeginSubpath, {}, start, {}, {})); }
void CGraphicsPath::addLine(const CPoint& to) { push(el(Kind::kLine, {}, to, {}, {})); }
void CGraphicsPath::addBezierCurve(const CPoint& c1, const CPoint& c2, const CPoint& end)
{
    push(el(Kind::kBezier, {}, c1, c2, end));
}
void CGraphicsPath::addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise)
{
    Element e = el(Kind::kArc, rect, {}, {}, {});
    e.a = startAngle;
    e.b = endAngle;
    e.clockwise = clockwise;
    push(std::move(e));
}
void CGraphicsPath::addEllipse(const CRect& rect) { push(el(Kind::kEllipse, rect, {}, {}, {})); }
void CGraphicsPath::addRect(const CRect& rect) { push(el(Kind::kRect, rect, {}, {}, {})); }
void CGraphicsPath::addRoundRect(const CRect& rect, double radius)
{
    Element e = el(Kind::kRoundRect, rect, {}, {}, {});
    e.a = radius;
    push(std::move(e));
}
void CGraphicsPath::addString(const std::string& text, CFontDesc* font, const CPoint& position)
{
    Element e = el(Kind::kText, {}, position, {}, {});
    e.text = text;
    if (push(std::move(e)) && font != nullptr)
    {
        font->remember();
        fonts.push_back(font);
    }
}
void CGraphicsPath::closeSubpath() { push(el(Kind::kClose, {}, {}, {}, {})); }

std::string CGraphicsPath::describe() const
{
    std::string out;
    for (const auto& e : elements)
    {
        const auto r = e.rect;
        switch (e.kind)
        {
        case Kind::kBeginSubpath: out += fmt::format("M {} {};", e.p1.x, e.p1.y); break;
        case Kind::kLine: out += fmt::format("L {} {};", e.p1.x, e.p1.y); break;
        case Kind::kBezier:
            out += fmt::format("C {} {} {} {} {} {};", e.p1.x, e.p1.y, e.p2.x, e.p2.y, e.p3.x, e.p3.y);
            break;
        case Kind::kArc:
            out += fmt::format("A {} {} {} {} {} {} {};", r.left, r.top, r.right, r.bottom, e.a, e.b, e.clockwise ? "cw" : "ccw");
            break;
        case Kind::kEllipse: out += fmt::format("E {} {} {} {};", r.left, r.top, r.right, r.bottom); break;
        case Kind::kRect: out += fmt::format("R {} {} {} {};", r.left, r.top, r.right, r.bottom); break;
        case Kind::kRoundRect: out += fmt::format("RR {} {} {} {} {};", r.left, r.top, r.right, r.bottom, e.a); break;
        case Kind::kText: out += fmt::format("T {} {} {};", e.p1.x, e.p1.y, e.text); break;
        case Kind::kClose: out += "Z;"; break;
        }
    }
    return out;
}
} // namespace Vgui
