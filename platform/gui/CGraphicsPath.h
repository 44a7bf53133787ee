#pragma once

#include "platform/gui/CBaseObject.h"

#include <string>
#include <vector>

namespace Vgui
{
class CFontDesc;

/** An affine transform: x' = m11 x + m12 y + dx, y' = m21 x + m22 y + dy. */
struct CGraphicsTransform
{
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    [[nodiscard]] CPoint transform(const CPoint& p) const { return {m11 * p.x + m12 * p.y + dx, m21 * p.x + m22 * p.y + dy}; }
    /** this applied after t. */
    [[nodiscard]] CGraphicsTransform operator*(const CGraphicsTransform& t) const
    {
        return {m11 * t.m11 + m12 * t.m21, m11 * t.m12 + m12 * t.m22, m21 * t.m11 + m22 * t.m21,
                m21 * t.m12 + m22 * t.m22, m11 * t.dx + m12 * t.dy + dx, m21 * t.dx + m22 * t.dy + dy};
    }
    CGraphicsTransform& translate(double x, double y) { dx += x; dy += y; return *this; }
    CGraphicsTransform& scale(double sx, double sy) { *this = CGraphicsTransform{sx, 0, 0, sy, 0, 0} * *this; return *this; }
    /** Rotation by degrees, clockwise on screen (y down), about the origin. */
    CGraphicsTransform& rotate(double degrees);
    /** Rotation by degrees about centre, which stays where it is. */
    CGraphicsTransform& rotate(double degrees, const CPoint& centre)
    {
        translate(-centre.x, -centre.y);
        rotate(degrees);
        return translate(centre.x, centre.y);
    }
    [[nodiscard]] bool isIdentity() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0; }
};

/** Colour stops at offsets 0..1 for linear and radial fills. */
class CGradient : public CBaseObject
{
public:
    struct Stop
    {
        double offset;
        CColor color;
    };
    CGradient() = default;
    CGradient(double start, double end, const CColor& c1, const CColor& c2) { addColorStop(start, c1); addColorStop(end, c2); }
    /** Most stops a gradient keeps: a script's loop of stops took a gigabyte in one draw. */
    static constexpr std::size_t maxColorStops = 256;
    /** Adds a stop; stops stay sorted by offset (clamped to 0..1). Past maxColorStops nothing is added. */
    void addColorStop(double offset, const CColor& color);
    [[nodiscard]] const std::vector<Stop>& getColorStops() const noexcept { return stops; }
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CGradient") == 0 || CBaseObject::isTypeOf(s); }

private:
    std::vector<Stop> stops;
};

/** A graphics path: sub-paths of lines, cubic curves, arcs and closed shapes. Angles of arcs
    follow drawArc: degrees, 0 at the top, counter-clockwise positive. */
class CGraphicsPath : public CBaseObject
{
public:
    enum class Kind { kBeginSubpath, kLine, kBezier, kArc, kEllipse, kRect, kRoundRect, kText, kClose };
    struct Element
    {
        Kind kind = Kind::kClose;
        CRect rect;       ///< shapes and arcs: bounds
        CPoint p1, p2, p3; ///< lines and curves: control points and end
        double a = 0, b = 0; ///< arcs: start and end angle; round rects: radius in a
        bool clockwise = false;
        std::string text;
    };
    enum FillMode { kFilled = 0, kFilledEvenOdd = 1, kStroked = 2 };
    /** Most elements a path keeps (some 36 MB); the additions past it are left out. A script's
        loop of lines took 9 GB in one draw; a curve display adds a few thousand. */
    static constexpr std::size_t maxElements = 262144;

    void beginSubpath(const CPoint& start);
    void addLine(const CPoint& to);
    void addBezierCurve(const CPoint& c1, const CPoint& c2, const CPoint& end);
    /** Arc in the ellipse of rect from startAngle to endAngle (degrees, drawArc's convention). */
    void addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise);
    void addEllipse(const CRect& rect);
    void addRect(const CRect& rect);
    void addRoundRect(const CRect& rect, double radius);
    /** The outline of text in font, its baseline starting at position. */
    void addString(const std::string& text, CFontDesc* font, const CPoint& position);
    void closeSubpath();

    [[nodiscard]] const std::vector<Element>& getElements() const noexcept { return elements; }
    [[nodiscard]] bool isEmpty() const noexcept { return elements.empty(); }
    /** One line of text per element, for recorded calls. */
    [[nodiscard]] std::string describe() const;
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CGraphicsPath") == 0 || CBaseObject::isTypeOf(s); }

    /** The text outlines need a font; the path keeps one reference to each. */
    ~CGraphicsPath() override;
    [[nodiscard]] const std::vector<CFontDesc*>& getFonts() const noexcept { return fonts; }

private:
    /** Appends e unless the path holds maxElements already. */
    bool push(Element&& e);

    std::vector<Element> elements;
    std::vector<CFontDesc*> fonts;
};
} // namespace Vgui
