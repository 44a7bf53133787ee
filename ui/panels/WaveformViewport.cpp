#include "ui/panels/WaveformViewport.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
namespace
{
constexpr double maxOffset = 9.0e15; // well inside the exact range of a double, far beyond any channel
}

void WaveformViewport::fit(std::uint64_t numSamples)
{
    const auto width = adapter.getNumSamples();
    const double spp = width == 0 ? 0.0 : static_cast<double>(numSamples) / static_cast<double>(width);
    adapter.setSamplesPerPixel(spp == 0.0 ? 1.0f : static_cast<float>(spp));
    adapter.setScrollOffset(0);
}

double WaveformViewport::overhang(std::uint64_t numSamples) const
{
    return static_cast<double>(numSamples) / adapter.getSamplesPerPixel() - static_cast<double>(adapter.getNumSamples());
}

void WaveformViewport::setOffset(double offset)
{
    // A negative overhang or scroll value would wrap the unsigned offset: such a view stays at the start.
    if (!(offset > 0.0))
        offset = 0.0;
    adapter.setScrollOffset(static_cast<std::uint64_t>(std::min(std::trunc(offset), maxOffset)));
}

void WaveformViewport::setScroll(std::uint64_t numSamples, float v)
{
    const double h = overhang(numSamples);
    setOffset(std::isfinite(v) ? static_cast<double>(v) * h : 0.0);
}

void WaveformViewport::setZoom(std::uint64_t numSamples, float z)
{
    const double h = overhang(numSamples);
    const double f = h > 0.0 ? static_cast<double>(adapter.getScrollOffset()) / h : 0.0;
    const auto width = adapter.getNumSamples();
    const double fitted = width == 0 ? 0.0 : static_cast<double>(numSamples) / static_cast<double>(width);
    double s = std::isfinite(z) ? (1.0 - z) * fitted + z : fitted;
    if (s == 0.0)
        s = 1.0;
    adapter.setSamplesPerPixel(static_cast<float>(s)); // clamps non-finite, non-positive and huge values
    setOffset(std::min(f, 1.0) * overhang(numSamples));
}

std::int64_t WaveformViewport::column(double position) const
{
    const double c = std::trunc(position / adapter.getSamplesPerPixel() - static_cast<double>(adapter.getScrollOffset()));
    if (!(c >= -2147483648.0 && c <= 2147483647.0))
        return -1;
    return static_cast<std::int64_t>(c);
}

WaveformViewport::ActiveArea WaveformViewport::activeArea(std::uint32_t start, std::uint32_t end) const
{
    const auto width = adapter.getNumSamples();
    if (width == 0)
        return {0.0f, 1.0f, false};
    const std::int64_t a = column(start);
    const std::int64_t b = column(end);
    const auto w = static_cast<std::int64_t>(width);
    ActiveArea area;
    area.visible = !(a < 0 && b < 0) && (a < w || b < w);
    area.startFraction = static_cast<float>(static_cast<double>(a) / static_cast<double>(w));
    area.endFraction = static_cast<float>(static_cast<double>(b + 1) / static_cast<double>(w));
    return area;
}

std::int32_t WaveformViewport::playHeadColumn(std::int64_t playHead) const
{
    if (playHead < 0)
        return -1; // left of any scroll position (trunc would put -1 .. -s + 1 into column 0)
    const std::int64_t c = column(static_cast<double>(playHead));
    if (c < 0 || c >= static_cast<std::int64_t>(adapter.getNumSamples()))
        return -1;
    return static_cast<std::int32_t>(c);
}
} // namespace Znt
