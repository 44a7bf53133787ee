#pragma once

#include <atomic>
#include <string>

namespace Znt
{
/** One curve of a module's display as a list of points, read by the panel's waveform item on
    the interface thread. Same operations as the panel's sample provider: a caller asks
    refreshIfChanged with the module's current curve version before it draws, calls beginCurve
    once per drawing and then reads every point. */
class CurveProvider
{
public:
    virtual ~CurveProvider() = default;

    [[nodiscard]] virtual int getNumSamples() = 0;
    /** Point index of the curve. */
    [[nodiscard]] virtual float getSample(int index) = 0;
    /** Before each drawing; nothing here. */
    virtual void beginCurve() {}
    /** Display range: 0 is 0..1, 1 is -1..0, 2 is -1..1. */
    [[nodiscard]] virtual int getPolarity() { return 2; }
    /** Refreshes and answers true when version differs from the one last seen. */
    bool refreshIfChanged(int version)
    {
        if (version == seenVersion)
            return false;
        seenVersion = version;
        refresh();
        return true;
    }
    /** Re-reads the curve's source; nothing here. */
    virtual void refresh() {}

protected:
    int seenVersion = 0;
};

/** A module that offers curves to the panel's waveform item. waveformVersion changes whenever
    a curve changes; it is a relaxed atomic because parameters change it on any thread while
    the display reads it on the interface thread. */
class CurveDisplaySource
{
public:
    virtual ~CurveDisplaySource() = default;

    [[nodiscard]] virtual int getNumWaveforms() = 0;
    /** A new provider owned by the caller. */
    [[nodiscard]] virtual CurveProvider* getWaveformProvider(int waveformIndex, int numPoints, int span) = 0;
    [[nodiscard]] virtual std::string getWaveformName(int waveformIndex) = 0;

    [[nodiscard]] int getWaveformVersion() const noexcept { return waveformVersion.load(std::memory_order_relaxed); }
    void bumpWaveformVersion() noexcept { waveformVersion.fetch_add(1, std::memory_order_relaxed); }

protected:
    std::atomic<int> waveformVersion{1};
};
} // namespace Znt
