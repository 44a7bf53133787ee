#pragma once

#include "kernel/SampleDataProvider.h"
#include "ui/panels/CurveDisplayer.h"
#include "ui/toolkit/BufferedDrawing.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/SkinRecord.h"
#include "ui/toolkit/TextVectorBox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tolvane
{
/** The curve records of skin class *C: "default" and "hover". */
struct CurveDisplayerProperties : ICurveDisplayer::ICurveDisplayerProperties
{
};

/** A skinnable buffered text box that carries a curve: the canvas is the class's "canvasSize"
    rectangle (default the whole view) inset by "offset", the vertical range "minY".."maxY",
    "persistenceAmount" the faded trail of the buffered drawing. Abstract: subclasses give the
    function. Takes no mouse input. GUI thread. */
template <const char* const* C>
class CurveDisplayer : public BufferedDrawing<TextVectorBox<C>>, public ICurveDisplayer
{
public:
    using Box = BufferedDrawing<TextVectorBox<C>>;

    explicit CurveDisplayer(const Vgui::CRect& size) : Box(size, nullptr, 0)
    {
        const Vgui::CPoint position = GuiProperties::templatedPoint(*C, "canvasSize.position", {0, 0});
        const Vgui::CPoint extent = GuiProperties::templatedPoint(*C, "canvasSize.size", size.getSize());
        const Vgui::CPoint inset = GuiProperties::templatedPoint(*C, "offset", {0, 0});
        left = position.x + inset.x;
        right = position.x + extent.x - inset.x;
        top = position.y + inset.y;
        bottom = position.y + extent.y - inset.y;
        minY = GuiProperties::templatedFloat(*C, "minY", -1.0f);
        maxY = GuiProperties::templatedFloat(*C, "maxY", 1.0f);
        this->persistenceAmount = GuiProperties::templatedFloat(*C, "persistenceAmount", 0.0f);
    }

    // ICurveDisplayer ----
    int getNumPoints() override { return getCanvasWidth(); }
    Vgui::CRect getViewRect() override { return this->getViewSize(); }
    float getMinY() override { return minY; }
    float getMaxY() override { return maxY; }
    /** Canvas width in whole pixels. */
    [[nodiscard]] virtual int getCanvasWidth() { return static_cast<int>(right - left); }

    /** The record of "hover" for the hover variant, of "default" for any other. */
    [[nodiscard]] virtual const ICurveDisplayerProperties* getCurveProperties(SkinVariant::Variant variant) const
    {
        if (variant == &VARIANT_HOVER)
            return SkinRecord<CurveDisplayerProperties, C, &VARIANT_HOVER>::get();
        return SkinRecord<CurveDisplayerProperties, C, &VARIANT_NONE>::get();
    }
    [[nodiscard]] virtual bool hasPlayHead() { return false; }
    [[nodiscard]] virtual float getPlayHeadPosition() { return 0.0f; }

    /** The text box, then the curve of the current variant. */
    void drawContent(Vgui::CDrawContext* context) override
    {
        Box::drawContent(context);
        drawCurve(context, *getCurveProperties(this->getVariantName()));
    }
    /** The buffered picture, then the play head over it (never part of the picture). */
    void draw(Vgui::CDrawContext* context) override
    {
        Box::draw(context);
        const ICurveDisplayerProperties* p = getCurveProperties(this->getVariantName());
        if (hasPlayHead() && p->playHeadColor != Vgui::kTransparentCColor)
        {
            context->setFrameColor(p->playHeadColor);
            const double x = getPlayHeadPosition();
            drawValueLine(context, Vgui::CLineStyle::kSolid, true, x, getMinY(), x, getMaxY());
        }
    }

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint&, const Vgui::CButtonState&) override { return Vgui::kMouseEventNotHandled; }
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint&, const Vgui::CButtonState&) override { return Vgui::kMouseEventNotHandled; }
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint&, const Vgui::CButtonState&) override { return Vgui::kMouseEventNotHandled; }

    float minY = -1.0f;
    float maxY = 1.0f;
};

/** A curve displayer fed by a SampleProvider: column i reads the provider's sample i, one pass
    per channel (two channels stacked in bands, see mapValue), and optionally a positive and a
    negative peak pass. No provider: the curve reads 0 everywhere. */
template <const char* const* C>
class SampleDisplayer : public CurveDisplayer<C>
{
public:
    using CurveDisplayer<C>::CurveDisplayer;

    /** Non-owning; null for none. Drops the kept picture. */
    void setDisplayProvider(SampleProvider* provider)
    {
        displayProvider = provider;
        invalidateBuffer();
    }
    [[nodiscard]] SampleProvider* getDisplayProvider() const noexcept { return displayProvider; }

    [[nodiscard]] virtual bool drawsAllChannels() { return true; }
    [[nodiscard]] virtual bool drawsTwoPeakPasses() { return false; }

    /** Channel bands: with n channels, channel c takes band n - 1 - c counted from the bottom,
        so the first channel is on top and every channel stays inside the value range. One
        channel (or one pass for all) keeps the whole range. */
    [[nodiscard]] virtual float mapValue(float value)
    {
        if (!drawsAllChannels() || displayProvider == nullptr)
            return value;
        const std::int32_t n = displayProvider->getNumChannels();
        if (n < 2)
            return value;
        const std::int32_t c = std::clamp(displayProvider->getChannel(), 0, n - 1);
        const float range = this->maxY - this->minY;
        if (range == 0.0f)
            return value;
        const float band = static_cast<float>(n - 1 - c);
        return this->minY + range * (band + (value - this->minY) / range) / static_cast<float>(n);
    }
    float transformValue(float v) override { return mapValue(v); }

    void beginCurve() override
    {
        if (displayProvider != nullptr)
            displayProvider->beginRead();
    }
    void endCurve() override
    {
        if (displayProvider != nullptr)
            displayProvider->endRead();
    }

    /** The provider's sample at trunc((canvas width - 1) x x); 0 without a provider. */
    [[nodiscard]] virtual float getSample(float x)
    {
        if (displayProvider == nullptr)
            return 0.0f;
        const double index = std::trunc(static_cast<double>(this->getCanvasWidth() - 1) * x);
        if (!(index >= 0.0))
            return 0.0f;
        return displayProvider->getSample(static_cast<std::uint64_t>(index));
    }
    float getValue(float position) override { return getSample(position); }

    /** Releases the kept picture and marks the view dirty. */
    virtual void invalidateBuffer() { this->dropKeptImage(); }

    /** One pass, or a positive and a negative pass by the provider's polarity. */
    virtual void drawSampleCurve(Vgui::CDrawContext* context, const ICurveDisplayer::ICurveDisplayerProperties& properties)
    {
        if (displayProvider == nullptr || !drawsTwoPeakPasses())
        {
            this->drawCurve(context, properties);
            return;
        }
        switch (displayProvider->getPolarity())
        {
            case 0:
                displayProvider->setPeakMode(0);
                this->drawCurve(context, properties);
                break;
            case 1:
                displayProvider->setPeakMode(1);
                this->drawCurve(context, properties);
                break;
            case 2:
                displayProvider->setPeakMode(0);
                this->drawCurve(context, properties);
                displayProvider->setPeakMode(1);
                this->drawCurve(context, properties);
                break;
            default: break;
        }
    }

    /** The text box, then one sample curve per channel (or one for all). */
    void drawContent(Vgui::CDrawContext* context) override
    {
        CurveDisplayer<C>::Box::drawContent(context);
        if (drawsAllChannels() && displayProvider != nullptr)
        {
            for (std::int32_t i = 0; i < displayProvider->getNumChannels(); ++i)
            {
                displayProvider->setChannel(i);
                drawSampleCurve(context, *this->getCurveProperties(this->getVariantName()));
            }
            return;
        }
        drawSampleCurve(context, *this->getCurveProperties(this->getVariantName()));
    }

protected:
    SampleProvider* displayProvider = nullptr;
};

/** A sample displayer with a highlighted range, two fractions of the canvas width filled over
    the curve. The owner draws it after the curve (drawActiveArea). */
template <const char* const* C>
class CurveDisplayerWithActiveArea : public SampleDisplayer<C>
{
public:
    using SampleDisplayer<C>::SampleDisplayer;

    [[nodiscard]] virtual double getActiveAreaMinWidth() { return 0.0; }
    /** Fills the range when it is visible and not empty. */
    void drawActiveArea(Vgui::CDrawContext* context)
    {
        if (!activeAreaVisible || !(activeAreaEnd - activeAreaStart > 0.0f))
            return;
        context->setFillColor(activeAreaColor);
        this->drawValueRect(context, activeAreaStart, this->getMaxY(), activeAreaEnd, this->getMinY(), getActiveAreaMinWidth());
    }

    // Handle dragging ----

    /** What a press took hold of: nothing, the start, the whole area, the end. */
    enum DragMode : std::int32_t
    {
        dragNone = 0,
        dragStart = 1,
        dragWhole = 2,
        dragEnd = 3
    };
    static constexpr std::int32_t mouseButtons = Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5;
    /** Of the five mouse buttons exactly the one given (kLButton, kRButton, ...); modifier
        keys do not count. */
    [[nodiscard]] static bool isButtonAlone(const Vgui::CButtonState& buttons, std::int32_t button) noexcept
    {
        return (buttons.getButtonState() & mouseButtons) == button;
    }
    /** Of the five mouse buttons exactly the left one; modifier keys do not count. */
    [[nodiscard]] static bool isPlainLeftButton(const Vgui::CButtonState& buttons) noexcept
    {
        return isButtonAlone(buttons, Vgui::kLButton);
    }

    /** A drag stored a new start or end fraction (0..1). */
    virtual void onActiveAreaStartChanged(float fraction) { (void)fraction; }
    virtual void onActiveAreaEndChanged(float fraction) { (void)fraction; }
    /** After a drag step of one end. */
    virtual void afterActiveAreaDrag() {}
    [[nodiscard]] virtual bool isActiveAreaEditable() { return activeAreaVisible; }
    [[nodiscard]] virtual bool canResizeActiveArea() { return true; }
    [[nodiscard]] virtual bool canMoveActiveArea() { return true; }
    [[nodiscard]] std::int32_t getDragMode() const noexcept { return dragMode; }

    /** A plain left press on an editable area takes the nearer end, or the whole area when
        the pointer is nearer its middle than either end (and it is wider than 1 %), then
        drags once at the press. Anything else takes nothing and wants no further events. */
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        dragMode = dragNone;
        if (!isActiveAreaEditable() || !isPlainLeftButton(buttons))
            return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        const float x = pointerFraction(where);
        const float toStart = std::abs(x - activeAreaStart), toEnd = std::abs(x - activeAreaEnd);
        if (canResizeActiveArea())
        {
            dragMode = toStart < toEnd ? dragStart : dragEnd;
            const float toMiddle = std::abs(x - (activeAreaStart + activeAreaEnd) / 2.0f);
            if (canMoveActiveArea() && activeAreaEnd - activeAreaStart > 0.01f && toMiddle < toStart && toMiddle < toEnd)
                dragMode = dragWhole;
        }
        else if (canMoveActiveArea())
            dragMode = dragWhole;
        (void)onMouseMoved(where, buttons);
        return Vgui::kMouseEventHandled;
    }

    /** Moves what the press took, kept inside 0..1 and never past the other end. */
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        if (!isPlainLeftButton(buttons))
            return Vgui::kMouseEventHandled;
        const float x = pointerFraction(where);
        switch (dragMode)
        {
            case dragStart:
                activeAreaStart = std::min(x, activeAreaEnd);
                onActiveAreaStartChanged(activeAreaStart);
                break;
            case dragEnd:
                activeAreaEnd = std::max(x, activeAreaStart);
                onActiveAreaEndChanged(activeAreaEnd);
                break;
            case dragWhole:
            {
                // The area keeps its width: both ends are stored from the new start, so a fast
                // move past the old end cannot stretch it.
                const float w = activeAreaEnd - activeAreaStart;
                const float s = std::min(std::max(0.0f, x - w / 2.0f), 1.0f - w);
                activeAreaStart = s;
                this->invalid();
                activeAreaEnd = s + w;
                this->invalid();
                onActiveAreaStartChanged(activeAreaStart);
                onActiveAreaEndChanged(activeAreaEnd);
                return Vgui::kMouseEventHandled;
            }
            default: return Vgui::kMouseEventHandled;
        }
        afterActiveAreaDrag();
        this->invalid();
        return Vgui::kMouseEventHandled;
    }

    /** Ends the drag; not handled (the curve's own release is the owner's). */
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        (void)buttons;
        dragMode = dragNone;
        return Vgui::kMouseEventNotHandled;
    }

    Vgui::CColor activeAreaColor = Vgui::kTransparentCColor;
    float activeAreaStart = 0.0f;
    float activeAreaEnd = 1.0f;
    bool activeAreaVisible = true;

protected:
    /** The pointer (parent coordinates) as a fraction 0..1 of the canvas width. */
    [[nodiscard]] float pointerFraction(const Vgui::CPoint& where)
    {
        return std::clamp(this->xToValue(true, where.x - this->getViewSize().left), 0.0f, 1.0f);
    }

    std::int32_t dragMode = dragNone;
};
} // namespace Tolvane
