#pragma once

#include "kernel/SampleDataProvider.h"

#include <cstdint>

namespace Znt
{
/** The zoom and scroll of the "Waveform" item over its display adapter, with the pixel columns
    of the loop points and the play head. The adapter is always left in its data model: the
    scroll offset is never negative (a channel narrower than the canvas stays at 0), and the
    samples per pixel are finite, positive and below 2^31. Editor thread. */
class WaveformViewport
{
public:
    explicit WaveformViewport(Tolvane::SampleDisplayAdapter& adapter) : adapter(adapter) {}

    /** The whole channel of numSamples fitted to the adapter's width, scrolled to the start. */
    void fit(std::uint64_t numSamples);
    /** v: fraction of the scrollable range, 0 the start, 1 the end. */
    void setScroll(std::uint64_t numSamples, float v);
    /** z: 0 fits the whole channel, 1 shows one sample per pixel; the scroll fraction is kept. */
    void setZoom(std::uint64_t numSamples, float z);

    struct ActiveArea
    {
        float startFraction = 0.0f;
        float endFraction = 1.0f;
        bool visible = true;
    };
    /** The loop points start and end (sample positions) as fractions of the canvas width. */
    [[nodiscard]] ActiveArea activeArea(std::uint32_t start, std::uint32_t end) const;
    /** The view column of the play head (a sample position), or -1 when it is left of the
        scroll position or at or beyond the canvas width. */
    [[nodiscard]] std::int32_t playHeadColumn(std::int64_t playHead) const;

private:
    /** The column of a sample position: trunc(position / s - o); outside 32 bits counts as negative. */
    [[nodiscard]] std::int64_t column(double position) const;
    /** N / s - W, the columns the channel overhangs the canvas by. */
    [[nodiscard]] double overhang(std::uint64_t numSamples) const;
    void setOffset(double offset);

    Tolvane::SampleDisplayAdapter& adapter;
};
} // namespace Znt
