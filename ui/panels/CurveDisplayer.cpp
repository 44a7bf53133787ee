#include "ui/panels/CurveDisplayer.h"

#include "ui/toolkit/GuiProperties.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
namespace
{
double roundPixel(double v) { return std::floor(v + 0.5); }

Vgui::CPoint roundPoint(Vgui::CPoint p) { return {roundPixel(p.x), roundPixel(p.y)}; }

/** The colour at position g of the gradient from a to b, each channel truncated. */
Vgui::CColor gradientColour(const Vgui::CColor& a, const Vgui::CColor& b, double g)
{
    const auto channel = [g](std::uint8_t from, std::uint8_t to) {
        const double v = from + (static_cast<double>(to) - from) * g;
        return static_cast<std::uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0));
    };
    return {channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue), channel(a.alpha, b.alpha)};
}

/** x / y, or 0 where the range is empty (a zero-size view or an empty value range). */
double ratio(double x, double y) { return y != 0.0 ? x / y : 0.0; }
} // namespace

// Properties ----

void ICurveDisplayer::ICurveDisplayerProperties::read(const std::string& cls, SkinVariant::Variant variant)
{
    const auto k = [&](const char* key) { return SkinVariant::key(key, variant); };
    const auto colour = [&](const char* key) { return GuiProperties::templatedColor(cls, k(key), Vgui::kTransparentCColor); };
    const auto real = [&](const char* key, float def) { return static_cast<double>(GuiProperties::templatedFloat(cls, k(key), def)); };
    curveColor = colour("curveColor");
    fillColor = colour("fillColor");
    fillColorGradientEnd = colour("fillColorGradientEnd");
    fillWithGradient = GuiProperties::templatedBool(cls, k("fillWithGradient"), false);
    uniformGradient = GuiProperties::templatedBool(cls, k("uniformGradient"), false);
    gradientRandomization = real("gradientRandomization", 0.0f);
    curveLineWidth = real("curveLineWidth", 1.0f);
    horizontalAxisColor = colour("horizontalAxisColor");
    horizontalAxisValue = real("horizontalAxisValue", 0.0f);
    verticalAxisColor = colour("verticalAxisColor");
    verticalAxisValue = real("verticalAxisValue", 0.0f);
    axisLineWidth = real("axisLineWidth", 1.0f);
    playHeadColor = colour("playHeadColor");
    gridLineWidth = real("gridLineWidth", 1.0f);
    gridSize = GuiProperties::templatedPoint(cls, k("gridSize"), {0, 0});
    gridColor = colour("gridColor");
    drawGridFrame = GuiProperties::templatedBool(cls, k("drawGridFrame"), false);
    drawAntialiased = GuiProperties::templatedBool(cls, k("drawAntialiased"), false);
}

// Deformers ----

void ICurveDisplayer::PwmDeformer::setReference(float a, float b)
{
    centre = a;
    referenceLevel = b;
}

void ICurveDisplayer::PwmDeformer::setAmount(float a, float b)
{
    if (a != 0.0f && a != 1.0f) // the split point must leave both parts a width
        width = a;
    level = b;
}

float ICurveDisplayer::PwmDeformer::deform(const std::function<float(float)>& curve, float x)
{
    const float mapped = x <= width ? (x / width) * centre : centre + (x - width) * (1.0f - centre) / (1.0f - width);
    const float d = x - centre;
    const float y = curve(mapped) + (level - referenceLevel) * 0.0025f / (d * d + 0.0025f);
    return std::clamp(y, -1.0f, 1.0f);
}

float ICurveDisplayer::SyncDeformer::deform(const std::function<float(float)>& curve, float x)
{
    if (x <= syncPoint || syncPoint >= 1.0f)
        return curve(x);
    return curve((x - syncPoint) / (1.0f - syncPoint));
}

float ICurveDisplayer::ClipDeformer::deform(const std::function<float(float)>& curve, float x)
{
    const float y = curve(x);
    return clipLevel >= 0.0f ? std::min(y, clipLevel) : std::max(y, clipLevel);
}

// Random sequence ----

float ICurveDisplayer::RandomGenerator::next() noexcept
{
    state = state * 1664525u + 1013904223u;
    const auto bits = static_cast<std::int32_t>((state >> 16) & 0xFFFFu);
    return static_cast<float>(bits - 32768) / 32768.0f;
}

// Value space and pixels ----

double ICurveDisplayer::valueToX(double x)
{
    const int n = getNumPoints();
    return left + (n - 1) * ratio(x - getMinX(), static_cast<double>(getMaxX()) - getMinX());
}

double ICurveDisplayer::valueToY(double y)
{
    const double t = ratio(y * verticalScale - getMinY(), static_cast<double>(getMaxY()) - getMinY());
    return (bottom - 1) - t * (bottom - top - 1);
}

float ICurveDisplayer::xToValue(bool clamp, double x)
{
    double c = ratio(x - left, getNumPoints() - 1);
    if (clamp)
        c = std::clamp(c, 0.0, 1.0);
    return static_cast<float>(getMinX() + c * (static_cast<double>(getMaxX()) - getMinX()));
}

float ICurveDisplayer::yToValue(bool clamp, double y)
{
    double c = ratio(ratio(bottom - 1 - y, bottom - top - 1), verticalScale);
    if (clamp)
        c = std::clamp(c, 0.0, 1.0);
    return static_cast<float>(getMinY() + c * (static_cast<double>(getMaxY()) - getMinY()));
}

void ICurveDisplayer::drawValueLine(Vgui::CDrawContext* context, Vgui::CLineStyle lineStyle, bool integral, double x1,
                                    double y1, double x2, double y2)
{
    const Vgui::CPoint origin = getViewRect().getTopLeft();
    Vgui::CPoint a{valueToX(x1) + origin.x, valueToY(y1) + origin.y};
    Vgui::CPoint b{valueToX(x2) + origin.x, valueToY(y2) + origin.y};
    if (integral)
    {
        a = roundPoint(a);
        b = roundPoint(b);
    }
    context->setLineStyle(lineStyle);
    context->drawLine(a, b);
}

void ICurveDisplayer::drawValueRect(Vgui::CDrawContext* context, double x1, double y1, double x2, double y2, double minWidth)
{
    double l = valueToX(x1), r = valueToX(x2), t = valueToY(y1), b = valueToY(y2);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    if (r - l < minWidth)
        r = l + minWidth;
    Vgui::CRect rect{l, t, r, b};
    rect.offset(getViewRect().getTopLeft());
    context->drawRect(rect, Vgui::kDrawFilled);
}

// Drawing ----

void ICurveDisplayer::fillColumn(Vgui::CDrawContext* context, const ICurveDisplayerProperties& properties,
                                 const Vgui::CPoint& zero, const Vgui::CPoint& p, double viewHeight)
{
    if (!properties.fillWithGradient)
    {
        context->setLineWidth(1);
        context->setFrameColor(properties.fillColor);
        context->drawLine(zero, p);
        return;
    }
    const double amount = properties.gradientRandomization;
    const auto d = static_cast<std::int64_t>(p.y - zero.y);
    if (d == 0)
    {
        const double g = amount != 0.0 ? random.nextUnit() * amount : 0.0;
        context->drawPoint(p, amount != 0.0 ? gradientColour(properties.fillColor, properties.fillColorGradientEnd, g) : properties.fillColor);
        return;
    }
    const std::int64_t n = d < 0 ? -d : d;
    double step = properties.uniformGradient ? ratio(2.0, viewHeight) : 1.0 / static_cast<double>(n);
    double g = 0.0;
    if (amount != 0.0)
    {
        const double u1 = random.nextUnit();
        const double u2 = random.nextUnit();
        g = u1 * amount;
        step *= 1.0 - u2 * amount - u1 * amount;
    }
    const double direction = d < 0 ? -1.0 : 1.0;
    Vgui::CPoint q = zero;
    for (std::int64_t k = 0; k < n; ++k)
    {
        q.y += direction;
        context->drawPoint(q, gradientColour(properties.fillColor, properties.fillColorGradientEnd, g));
        g += step;
    }
}

void ICurveDisplayer::drawCurve(Vgui::CDrawContext* context, const ICurveDisplayerProperties& properties)
{
    const Vgui::CRect view = getViewRect();
    const bool round = !properties.drawAntialiased;
    Vgui::CPoint zero{left, valueToY(transformValue(0.0f))};
    if (round)
        zero = roundPoint(zero);
    zero.offset(view.getTopLeft());

    context->setLineWidth(1);
    context->setLineStyle(Vgui::CLineStyle::kSolid);
    context->setDrawMode(Vgui::kAntiAliasing);

    if (properties.gridColor != Vgui::kTransparentCColor)
    {
        context->setLineWidth(properties.gridLineWidth);
        context->setFrameColor(properties.gridColor);
        const int k = properties.drawGridFrame ? 0 : 1;
        const double minX = getMinX(), maxX = getMaxX(), minY = getMinY(), maxY = getMaxY();
        // Divisions beyond the view's pixels draw nothing new; the bound keeps a wild skin value cheap.
        const auto divisions = [](double size) { return static_cast<int>(std::clamp(size, 0.0, 4096.0)); };
        if (const int n = divisions(properties.gridSize.x); n != 0 && n - k >= k)
            for (int j = k; j <= n - k; ++j)
            {
                const double x = minX + j * (maxX - minX) / properties.gridSize.x;
                drawValueLine(context, Vgui::CLineStyle::kSolid, true, x, minY, x, maxY);
            }
        if (const int n = divisions(properties.gridSize.y); n != 0 && n - k >= k)
            for (int j = k; j <= n - k; ++j)
            {
                const double y = minY + j * (maxY - minY) / properties.gridSize.y;
                drawValueLine(context, Vgui::CLineStyle::kSolid, true, minX, y, maxX, y);
            }
    }

    beginCurve();
    const int numPoints = getNumPoints();
    const bool fills = properties.fillColor != Vgui::kTransparentCColor || properties.fillWithGradient;
    const bool lines = properties.curveColor != Vgui::kTransparentCColor && properties.curveLineWidth != 0.0;
    Vgui::CPoint previous;
    for (int i = 0; i < numPoints; ++i)
    {
        // A single column has no width to span: it shows the function's start.
        const float position = numPoints > 1 ? static_cast<float>(i) / static_cast<float>(numPoints - 1) : 0.0f;
        const float v = getValue(position);
        Vgui::CPoint p{zero.x + i, valueToY(transformValue(v)) + view.top};
        if (round)
            p = roundPoint(p);
        if (!std::isfinite(p.y))
            p.y = zero.y; // a non-finite value draws on the zero line rather than nowhere
        if (fills)
            fillColumn(context, properties, {p.x, zero.y}, p, view.getHeight());
        if (i > 0 && lines)
        {
            context->setLineWidth(properties.curveLineWidth);
            context->setFrameColor(properties.curveColor);
            context->drawLine(previous, p);
        }
        previous = p;
    }
    drawOverlay(context, properties);
    endCurve();

    context->setLineWidth(properties.axisLineWidth);
    if (properties.horizontalAxisColor != Vgui::kTransparentCColor)
    {
        context->setFrameColor(properties.horizontalAxisColor);
        const double a = transformValue(static_cast<float>(properties.horizontalAxisValue));
        drawValueLine(context, Vgui::CLineStyle::kSolid, true, getMinX(), a, getMaxX(), a);
    }
    if (properties.verticalAxisColor != Vgui::kTransparentCColor)
    {
        context->setFrameColor(properties.verticalAxisColor);
        drawValueLine(context, Vgui::CLineStyle::kSolid, true, properties.verticalAxisValue, getMinY(),
                      properties.verticalAxisValue, getMaxY());
    }
}
} // namespace Tolvane
