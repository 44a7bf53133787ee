#pragma once

#include "platform/gui/CDrawContext.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace Vgui
{
class CBitmap;

/** A raster drawing context over juce::Graphics into a bitmap's pixels (the offscreen
    context), or over a component's paint Graphics. Each primitive applies the context's state
    (clip, transform, global alpha, draw mode) afresh. */
class JuceDrawContext : public CDrawContext
{
public:
    /** Draws into bitmap, which must hold JUCE pixels (made by JuceGraphicsFactory). */
    explicit JuceDrawContext(CBitmap& bitmap);
    /** Draws through an existing Graphics (a component's paint); pixels is the image behind
        it when known, for direct point writes (else points are drawn as 1-pixel rectangles). */
    JuceDrawContext(juce::Graphics& graphics, juce::Image* pixels);
    ~JuceDrawContext() override;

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

    /** A juce::Path of a graphics path. */
    [[nodiscard]] static juce::Path toJucePath(const CGraphicsPath& path);

private:
    /** Sets up g for one primitive (clip, transform, antialiasing); undone by the destructor. */
    class Scope;
    [[nodiscard]] juce::Colour colour(const CColor& c) const;
    void strokeOrFill(const juce::Path& path, CDrawStyle style);

    juce::Image image;
    std::unique_ptr<juce::Graphics> ownedGraphics;
    juce::Graphics* g;
    juce::Image* pixels;
    juce::uint8* pixelBase = nullptr; ///< pixels' memory (software images keep it in place)
    int pixelStride = 0;
};
} // namespace Vgui
