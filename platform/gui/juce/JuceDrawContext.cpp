#include "platform/gui/juce/JuceDrawContext.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/juce/JuceImage.h"
#include "platform/gui/juce/JuceFont.h"

#include <algorithm>
#include <cmath>

namespace Vgui
{
namespace
{
constexpr float degreesToRadians = 3.14159265358979323846f / 180.f;

juce::Rectangle<float> toJuce(const CRect& r)
{
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.getWidth()), static_cast<float>(r.getHeight())};
}

juce::AffineTransform toJuce(const CGraphicsTransform& t)
{
    return {static_cast<float>(t.m11), static_cast<float>(t.m12), static_cast<float>(t.dx),
            static_cast<float>(t.m21), static_cast<float>(t.m22), static_cast<float>(t.dy)};
}

// Our arcs: 0 at the top, counter-clockwise positive. JUCE's: 0 at the top, clockwise positive.
void addOurArc(juce::Path& p, const CRect& r, double start, double end, bool newSubPath)
{
    const double sweep = CDrawContext::arcSweep(start, end);
    const float from = static_cast<float>(-start) * degreesToRadians;
    const float to = static_cast<float>(-start - sweep) * degreesToRadians;
    p.addArc(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.getWidth()),
             static_cast<float>(r.getHeight()), from, to, newSubPath);
}
} // namespace

class JuceDrawContext::Scope
{
public:
    explicit Scope(JuceDrawContext& c, const CGraphicsTransform* extra = nullptr) : g(*c.g)
    {
        g.saveState();
        // The unbounded default clip (±1e9) is cut to ±2^24 first: a Graphics that already
        // scales (a window at a host's content scale) maps the clip to device pixels in int,
        // where ±1e9 times 1.5 overflows and the clip comes out empty.
        constexpr double bound = 1 << 24;
        const CRect& clip = c.state.clip;
        const CRect bounded(std::max(clip.left, -bound), std::max(clip.top, -bound), std::min(clip.right, bound),
                            std::min(clip.bottom, bound));
        g.reduceClipRegion(toJuce(bounded).getSmallestIntegerContainer());
        CGraphicsTransform t = c.state.transform;
        if (extra != nullptr)
            t = t * *extra;
        if (!t.isIdentity())
            g.addTransform(toJuce(t));
        g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    }
    ~Scope() { g.restoreState(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    juce::Graphics& g;
};

JuceDrawContext::JuceDrawContext(CBitmap& bitmap)
    : image(juceImageOf(bitmap.getPlatformBitmap())), ownedGraphics(std::make_unique<juce::Graphics>(image)), g(ownedGraphics.get()),
      pixels(&image)
{
    if (image.isValid() && image.getFormat() == juce::Image::ARGB)
    {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
        pixelBase = data.data;
        pixelStride = data.lineStride;
    }
}

JuceDrawContext::JuceDrawContext(juce::Graphics& graphics, juce::Image* p) : g(&graphics), pixels(p) {}

JuceDrawContext::~JuceDrawContext() = default;

juce::Colour JuceDrawContext::colour(const CColor& c) const
{
    const float a = static_cast<float>(c.alpha) / 255.f * state.globalAlpha;
    return juce::Colour(c.red, c.green, c.blue, a);
}

void JuceDrawContext::strokeOrFill(const juce::Path& path, CDrawStyle style)
{
    if (style == kDrawFilled || style == kDrawFilledAndStroked)
    {
        g->setColour(colour(state.fillColor));
        g->fillPath(path);
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked)
    {
        g->setColour(colour(state.frameColor));
        juce::PathStrokeType stroke(static_cast<float>(state.lineWidth));
        if (state.lineStyle == CLineStyle::kDashed)
        {
            const float dash[] = {static_cast<float>(state.lineWidth), static_cast<float>(state.lineWidth)};
            juce::Path dashed;
            stroke.createDashedStroke(dashed, path, dash, 2);
            g->fillPath(dashed);
        }
        else
            g->strokePath(path, stroke);
    }
}

void JuceDrawContext::drawLine(const CPoint& from, const CPoint& to)
{
    Scope scope(*this);
    const bool straight = from.x == to.x || from.y == to.y;
    if (state.drawMode == kAliasing && straight && state.lineStyle == CLineStyle::kSolid)
    {
        // An aliased straight line is a pixel-snapped rectangle: the pixels from the start up to
        // (not including) the end, lineWidth thick.
        const double w = std::max(1.0, std::round(state.lineWidth));
        double l = std::floor(std::min(from.x, to.x)), t = std::floor(std::min(from.y, to.y));
        double r = std::floor(std::max(from.x, to.x)), b = std::floor(std::max(from.y, to.y));
        if (from.y == to.y)
            b = t + w, r = std::max(r, l + 1);
        else
            r = l + w, b = std::max(b, t + 1);
        g->setColour(colour(state.frameColor));
        g->fillRect(juce::Rectangle<double>(l, t, r - l, b - t).toFloat());
        return;
    }
    juce::Path p;
    p.startNewSubPath(static_cast<float>(from.x), static_cast<float>(from.y));
    p.lineTo(static_cast<float>(to.x), static_cast<float>(to.y));
    strokeOrFill(p, kDrawStroked);
}

void JuceDrawContext::drawRect(const CRect& rect, CDrawStyle style)
{
    Scope scope(*this);
    CRect r = rect;
    if (state.drawMode == kAliasing)
        r = {std::floor(r.left), std::floor(r.top), std::floor(r.right), std::floor(r.bottom)};
    if (style == kDrawFilled || style == kDrawFilledAndStroked)
    {
        g->setColour(colour(state.fillColor));
        g->fillRect(toJuce(r));
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked)
    {
        // The stroke lies inside the rectangle, so nested rectangles one unit apart tile.
        g->setColour(colour(state.frameColor));
        if (state.lineStyle == CLineStyle::kSolid)
            g->drawRect(toJuce(r), static_cast<float>(state.lineWidth));
        else
        {
            juce::Path p;
            const float half = static_cast<float>(state.lineWidth) / 2;
            p.addRectangle(toJuce(r).reduced(half));
            strokeOrFill(p, kDrawStroked);
        }
    }
}

void JuceDrawContext::drawEllipse(const CRect& rect, CDrawStyle style)
{
    Scope scope(*this);
    juce::Path p;
    p.addEllipse(toJuce(rect));
    strokeOrFill(p, style);
}

void JuceDrawContext::drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style)
{
    if (CDrawContext::arcSweep(startAngle, endAngle) == 0)
        return;
    Scope scope(*this);
    juce::Path p;
    if (style == kDrawStroked)
        addOurArc(p, rect, startAngle, endAngle, true);
    else
    {
        const double sweep = CDrawContext::arcSweep(startAngle, endAngle);
        p.addPieSegment(toJuce(rect), -startAngle * degreesToRadians, static_cast<float>(-startAngle - sweep) * degreesToRadians, 0.f);
    }
    strokeOrFill(p, style);
}

void JuceDrawContext::drawPolygon(const std::vector<CPoint>& points, CDrawStyle style)
{
    if (points.empty())
        return;
    Scope scope(*this);
    juce::Path p;
    p.startNewSubPath(static_cast<float>(points[0].x), static_cast<float>(points[0].y));
    for (std::size_t i = 1; i < points.size(); ++i)
        p.lineTo(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
    if (style != kDrawStroked)
        p.closeSubPath();
    strokeOrFill(p, style);
}

void JuceDrawContext::drawPoint(const CPoint& point, const CColor& c)
{
    const CPoint p = state.transform.transform(point);
    if (!state.clip.pointInside(p))
        return;
    if (pixelBase == nullptr)
    {
        Scope scope(*this);
        g->setColour(colour(c));
        g->fillRect(juce::Rectangle<float>(static_cast<float>(std::floor(point.x)), static_cast<float>(std::floor(point.y)), 1.f, 1.f));
        return;
    }
    // Straight into the pixels: curve displays draw thousands of points a frame.
    const int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
    if (x < 0 || y < 0 || x >= pixels->getWidth() || y >= pixels->getHeight())
        return;
    auto* px = reinterpret_cast<std::uint32_t*>(pixelBase + static_cast<std::ptrdiff_t>(y) * pixelStride) + x;
    const std::uint32_t a = static_cast<std::uint32_t>(std::lround(c.alpha * state.globalAlpha));
    const std::uint32_t src = premultipliedArgb(CColor(c.red, c.green, c.blue, static_cast<std::uint8_t>(a)));
    const std::uint32_t inv = 255 - a;
    std::uint32_t out = 0;
    for (int ch = 0; ch < 32; ch += 8)
    {
        const std::uint32_t d = (*px >> ch) & 0xFF, s = (src >> ch) & 0xFF;
        out |= std::min<std::uint32_t>(255, s + (d * inv + 127) / 255) << ch;
    }
    *px = out;
}

void JuceDrawContext::drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align, bool antialias)
{
    Scope scope(*this);
    CFontDesc* font = state.font.get();
    if (font == nullptr)
    {
        state.font = Vgui::owned(new CFontDesc("", 12));
        font = state.font.get();
    }
    auto* jf = dynamic_cast<JuceFont*>(font->getPlatformFont());
    if (jf == nullptr)
        return;
    g->setFont(jf->getFont());
    g->setColour(colour(state.fontColor));
    g->setImageResamplingQuality(antialias ? juce::Graphics::mediumResamplingQuality : juce::Graphics::lowResamplingQuality);
    const auto just = align == kLeftText    ? juce::Justification::centredLeft
                      : align == kRightText ? juce::Justification::centredRight
                                            : juce::Justification::centred;
    g->drawText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), toJuce(rect), just, false);
}

void JuceDrawContext::drawBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha)
{
    juce::Image src = juceImageOf(bitmap.getPlatformBitmap());
    if (!src.isValid())
        return;
    Scope scope(*this);
    g->setOpacity(alpha * state.globalAlpha);
    const int w = static_cast<int>(dest.getWidth()), h = static_cast<int>(dest.getHeight());
    g->drawImage(src, static_cast<int>(dest.left), static_cast<int>(dest.top), w, h, static_cast<int>(offset.x),
                 static_cast<int>(offset.y), w, h);
}

void JuceDrawContext::clearRect(const CRect& rect)
{
    if (pixels == nullptr || !pixels->isValid())
        return;
    CRect r = rect;
    r.offset(state.transform.dx, state.transform.dy);
    pixels->clear(toJuce(r).getSmallestIntegerContainer());
}

juce::Path JuceDrawContext::toJucePath(const CGraphicsPath& path)
{
    juce::Path p;
    bool open = false;
    for (const auto& e : path.getElements())
    {
        const auto f = [](double v) { return static_cast<float>(v); };
        switch (e.kind)
        {
        case CGraphicsPath::Kind::kBeginSubpath: p.startNewSubPath(f(e.p1.x), f(e.p1.y)); open = true; break;
        case CGraphicsPath::Kind::kLine:
            if (!open)
                p.startNewSubPath(0, 0), open = true;
            p.lineTo(f(e.p1.x), f(e.p1.y));
            break;
        case CGraphicsPath::Kind::kBezier:
            if (!open)
                p.startNewSubPath(0, 0), open = true;
            p.cubicTo(f(e.p1.x), f(e.p1.y), f(e.p2.x), f(e.p2.y), f(e.p3.x), f(e.p3.y));
            break;
        case CGraphicsPath::Kind::kArc:
            if (e.clockwise)
                addOurArc(p, e.rect, e.b, e.a, !open);
            else
                addOurArc(p, e.rect, e.a, e.b, !open);
            open = true;
            break;
        case CGraphicsPath::Kind::kEllipse: p.addEllipse(toJuce(e.rect)); open = false; break;
        case CGraphicsPath::Kind::kRect: p.addRectangle(toJuce(e.rect)); open = false; break;
        case CGraphicsPath::Kind::kRoundRect: p.addRoundedRectangle(toJuce(e.rect), f(e.a)); open = false; break;
        case CGraphicsPath::Kind::kText:
        {
            // Outlines of the text in the path's font (the default sans when none was given).
            const auto& fonts = path.getFonts();
            juce::Font font = fonts.empty() ? juce::Font(12.f) : JuceFont::juceFontOf(*fonts.front());
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, juce::String::fromUTF8(e.text.data(), static_cast<int>(e.text.size())), f(e.p1.x), f(e.p1.y));
            juce::Path outline;
            glyphs.createPath(outline);
            p.addPath(outline);
            open = false;
            break;
        }
        case CGraphicsPath::Kind::kClose: p.closeSubPath(); open = false; break;
        }
    }
    return p;
}

void JuceDrawContext::drawGraphicsPath(CGraphicsPath& path, CGraphicsPath::FillMode mode, const CGraphicsTransform* transform)
{
    Scope scope(*this, transform);
    juce::Path p = toJucePath(path);
    p.setUsingNonZeroWinding(mode != CGraphicsPath::kFilledEvenOdd);
    strokeOrFill(p, mode == CGraphicsPath::kStroked ? kDrawStroked : kDrawFilled);
}

namespace
{
juce::ColourGradient gradientOf(const CGradient& gradient, juce::Point<float> a, juce::Point<float> b, bool radial, float alpha)
{
    const auto& stops = gradient.getColorStops();
    const auto col = [alpha](const CColor& c) { return juce::Colour(c.red, c.green, c.blue, c.alpha / 255.f * alpha); };
    const CColor first = stops.empty() ? kBlackCColor : stops.front().color;
    const CColor last = stops.empty() ? kBlackCColor : stops.back().color;
    juce::ColourGradient g(col(first), a, col(last), b, radial);
    for (const auto& s : stops)
        g.addColour(s.offset, col(s.color));
    return g;
}
} // namespace

void JuceDrawContext::fillLinearGradient(CGraphicsPath& path, const CGradient& gradient, const CPoint& start,
                                         const CPoint& end, bool evenOdd, const CGraphicsTransform* transform)
{
    Scope scope(*this, transform);
    juce::Path p = toJucePath(path);
    p.setUsingNonZeroWinding(!evenOdd);
    g->setGradientFill(gradientOf(gradient, {static_cast<float>(start.x), static_cast<float>(start.y)},
                                  {static_cast<float>(end.x), static_cast<float>(end.y)}, false, state.globalAlpha));
    g->fillPath(p);
}

void JuceDrawContext::fillRadialGradient(CGraphicsPath& path, const CGradient& gradient, const CPoint& center,
                                         CCoord radius, const CPoint& originOffset, bool evenOdd,
                                         const CGraphicsTransform* transform)
{
    Scope scope(*this, transform);
    juce::Path p = toJucePath(path);
    p.setUsingNonZeroWinding(!evenOdd);
    const juce::Point<float> c(static_cast<float>(center.x + originOffset.x), static_cast<float>(center.y + originOffset.y));
    g->setGradientFill(gradientOf(gradient, c, c + juce::Point<float>(static_cast<float>(radius), 0), true, state.globalAlpha));
    g->fillPath(p);
}
} // namespace Vgui
