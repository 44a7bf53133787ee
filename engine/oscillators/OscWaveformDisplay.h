#pragma once

#include "kernel/SampleDataProvider.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Znt::Osc
{
/** The points of an oscillator's display waveform, computed from its module's values and again
    whenever the module's display version (getDisplayVersion) moves. Provider derives from it and
    gives computePoints(), which fills points from the module; its constructor calls refresh().
    Holds a plain reference to its module and must not outlive it. Main thread. */
template <typename Provider, typename Module>
class ComputedWaveform
{
public:
    [[nodiscard]] int getNumSamples() const noexcept { return static_cast<int>(points.size()); }
    /** Point i; throws std::out_of_range for i outside 0..getNumSamples() - 1. */
    [[nodiscard]] float getSample(int i) const
    {
        if (i < 0 || i >= getNumSamples())
            throw std::out_of_range("WaveformProvider::getSample");
        return points[static_cast<std::size_t>(i)];
    }
    /** Recomputes the points from the module's current values. */
    void refresh()
    {
        version = module.getDisplayVersion();
        static_cast<Provider&>(*this).computePoints();
    }
    /** Recomputes when the module's display version moved since the last computation; true
        when it did. */
    bool refreshIfChanged()
    {
        if (module.getDisplayVersion() == version)
            return false;
        refresh();
        return true;
    }
    /** The module's display version of the last computation. */
    [[nodiscard]] std::int32_t getVersion() const noexcept { return version; }

protected:
    ComputedWaveform(Module& owner, int numPoints, int cycles)
        : module(owner), numCycles(cycles), points(static_cast<std::size_t>(std::max(numPoints, 0)), 0.0f)
    {
    }

    Module& module;
    int numCycles;
    std::int32_t version = 0;
    std::vector<float> points;
};

/** An oscillator's computed display waveform (the module's WaveformProvider, whose getSample
    throws std::out_of_range past its points) as a display provider: every read is checked
    against the point count first and answers 0 outside it, so no C++ exception reaches a
    script. A new revision recomputes the points. Main thread. */
template <typename Points>
class OscWaveformDisplay final : public Tolvane::SampleProvider
{
public:
    explicit OscWaveformDisplay(std::unique_ptr<Points> computed) : points(std::move(computed))
    {
        revision = points->getVersion();
    }

    [[nodiscard]] std::uint64_t getNumSamples() override { return static_cast<std::uint64_t>(points->getNumSamples()); }
    [[nodiscard]] float getSample(std::uint64_t index) override
    {
        if (index >= getNumSamples())
            return 0.0f;
        return points->getSample(static_cast<int>(index));
    }
    void notifyChanged() override
    {
        points->refresh();
        SampleProvider::notifyChanged();
    }
    [[nodiscard]] Points& getPoints() noexcept { return *points; }

private:
    std::unique_ptr<Points> points;
};

/** The display of computed points, or null where there are none (a request the module turns
    down). */
template <typename Points>
std::unique_ptr<Tolvane::SampleProvider> displayOf(std::unique_ptr<Points> points)
{
    if (!points)
        return nullptr;
    return std::make_unique<OscWaveformDisplay<Points>>(std::move(points));
}
} // namespace Znt::Osc
