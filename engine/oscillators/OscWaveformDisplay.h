#pragma once

#include "kernel/SampleDataProvider.h"

#include <cstdint>
#include <memory>

namespace Znt::Osc
{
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
} // namespace Znt::Osc
