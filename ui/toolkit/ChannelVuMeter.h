#pragma once

#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/BitmapBox.h"
#include "ui/toolkit/ChannelVuMeterBase.h"

#include <chrono>
#include <cmath>

namespace Tolvane
{
/** A level bar drawn from a two-frame bitmap (frame 0 the empty meter, frame 1 the full one)
    with a peak-hold mark in "peakColor" or from "peakBitmap". Vertical when its bitmap is
    taller than wide (or missing), else horizontal. The held peak rises with the value and
    falls back to the current value once the hold time has passed since it was last reset. */
template <const char* const* C>
class GenericVuMeter : public BitmapBox<C>
{
public:
    /** Monotonic time in nanoseconds; replaceable so tests can step time. */
    using Clock = std::int64_t (*)();
    static std::int64_t steadyNanos()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    GenericVuMeter() : BitmapBox<C>(2)
    {
        peakTime = clock();
        this->setFrame(0);
        peakColor = GuiProperties::templatedColor(*C, "peakColor", Vgui::kTransparentCColor);
        peakBitmap = GuiProperties::templatedBitmap(*C, "peakBitmap", nullptr);
    }

    /** Stores min(v, 1) without a lower bound or a frame change, raises the held peak to it.
        NaN (a script's value) shows as 0: the bar's rectangle must stay a number. */
    void setValue(float v) override
    {
        this->value = std::isnan(v) ? 0.f : std::min(v, 1.f);
        if (this->value > heldPeak)
            heldPeak = this->value;
        this->invalid();
    }

    /** Held peak = v, counted from now. */
    virtual void resetPeakHold(float v)
    {
        heldPeak = v;
        peakTime = clock();
    }
    /** Peak hold after a new smoothed value g (before the bar's clamp). */
    void holdPeak(float g)
    {
        const std::int64_t now = clock();
        if (g > heldPeak)
        {
            heldPeak = g;
            peakTime = now;
            return;
        }
        const std::int64_t elapsedMs = (now - peakTime) / 1'000'000; // whole milliseconds
        if (elapsedMs > peakHoldTime)
        {
            heldPeak = g;
            peakTime = now;
        }
    }

    [[nodiscard]] bool isVertical() const
    {
        const Vgui::CBitmap* b = this->getBitmap();
        return b == nullptr || b->getHeight() > b->getWidth();
    }

    void draw(Vgui::CDrawContext* context) override
    {
        if (this->getFrameCount() != 2)
        {
            AbstractBitmapBox::draw(context);
            return;
        }
        Vgui::CBitmap* b = this->getBitmap();
        if (b == nullptr)
            return;
        const Vgui::CRect& r = this->getViewSize();
        const double w = r.getWidth(), h = r.getHeight();
        const double v = this->getValue();
        context->drawBitmap(*b, r, {0, 0}, 1.f);
        Vgui::CRect bar = r;
        Vgui::CPoint offset;
        if (isVertical())
        {
            bar.top = bar.bottom - v * h;
            offset = {0, 2 * h - v * h};
        }
        else
        {
            bar.right = bar.left + v * w;
            offset = {0, h};
        }
        context->drawBitmap(*b, whole(bar), whole(offset), 1.f);
        if (heldPeak != 0.f)
            drawPeakHold(context);
        this->setDirty(false);
    }

    /** The peak mark: one pixel across the bar at the held peak. */
    virtual void drawPeakHold(Vgui::CDrawContext* context)
    {
        if (peakColor == Vgui::kTransparentCColor && peakBitmap == nullptr)
            return;
        const Vgui::CRect& r = this->getViewSize();
        const double w = r.getWidth(), h = r.getHeight();
        const double p = heldPeak;
        Vgui::CRect mark;
        Vgui::CPoint offset;
        if (isVertical())
        {
            mark = Vgui::CRect(r.left, r.bottom - p * h, r.right, r.bottom - p * h + 1);
            offset = {0, h - p * h};
        }
        else
        {
            mark = Vgui::CRect(r.left + p * w - 1, r.top, r.left + p * w, r.bottom);
            offset = {0, h};
        }
        offset = whole(offset);
        if (peakBitmap != nullptr)
            context->drawBitmap(*peakBitmap, mark, offset, 1.f);
        else
        {
            context->setFrameColor(peakColor);
            context->drawRect(mark, Vgui::kDrawStroked);
        }
    }

    [[nodiscard]] float getHeldPeak() const noexcept { return heldPeak; }
    [[nodiscard]] std::int32_t getPeakHoldTime() const noexcept { return peakHoldTime; }
    void setPeakHoldTime(std::int32_t ms) noexcept { peakHoldTime = ms; }
    void setPeakColor(const Vgui::CColor& c) noexcept { peakColor = c; }
    void setPeakBitmap(Vgui::CBitmap* b) noexcept { peakBitmap = b; }
    void setClock(Clock c) noexcept
    {
        clock = c;
        peakTime = clock();
    }

protected:
    static double whole(double x) { return std::floor(x + 0.5); }
    static Vgui::CPoint whole(const Vgui::CPoint& p) { return {whole(p.x), whole(p.y)}; }
    static Vgui::CRect whole(const Vgui::CRect& r) { return {whole(r.left), whole(r.top), whole(r.right), whole(r.bottom)}; }

    Clock clock = &steadyNanos;
    float heldPeak = 0.f;
    Vgui::CColor peakColor = Vgui::kTransparentCColor;
    Vgui::CBitmap* peakBitmap = nullptr; // cached by the skin store
    std::int64_t peakTime = 0;
    std::int32_t peakHoldTime = 1000;
};

/** A meter over one channel of a level provider, with the fall smoothing of ChannelVuLed and
    the peak hold of GenericVuMeter. */
template <const char* const* C>
class ChannelVuMeter : public GenericVuMeter<C>, public ChannelVuMeterBase
{
public:
    ChannelVuMeter() : ChannelVuMeterBase(0) {}

    [[nodiscard]] float getMeterValue() const override { return this->getValue(); }
    void setMeterValue(float v) override { this->setValue(v); }
    void showLevel(float level) override
    {
        const float current = this->getValue();
        const float smoothed = level < current ? 0.25f * level + 0.75f * current : level;
        this->setValue(smoothed);
        this->holdPeak(smoothed);
    }
};
} // namespace Tolvane
