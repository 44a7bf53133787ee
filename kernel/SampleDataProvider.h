#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Tolvane
{
/** A random-access sequence of float samples that a display draws (a response curve, a
    waveform), with a revision: the source's data version the samples were computed for.

    This is the core of the display provider; peak search, channels and the display adapters
    are added with the panel items that use them. Main (editor) thread. */
class SampleProvider
{
public:
    virtual ~SampleProvider() = default;

    [[nodiscard]] virtual std::uint64_t getNumSamples() = 0;
    [[nodiscard]] virtual float getSample(std::uint64_t index) = 0;
    /** Linear interpolation between the two samples around position. */
    [[nodiscard]] virtual float getInterpolatedSample(float position)
    {
        const auto i = static_cast<std::int32_t>(position);
        const float s0 = getSample(static_cast<std::uint64_t>(i));
        const float s1 = getSample(static_cast<std::uint64_t>(i) + 1);
        return s0 + (position - static_cast<float>(i)) * (s1 - s0);
    }
    [[nodiscard]] virtual std::int32_t getNumChannels() { return 1; }
    /** 2: two-sided; 0: never negative; 1: never positive. */
    [[nodiscard]] virtual std::int32_t getPolarity() { return 2; }
    /** When revision differs from the stored one: stores it and calls notifyChanged. Returns
        whether it differed. */
    virtual bool setRevision(std::int32_t newRevision)
    {
        if (newRevision == revision)
            return false;
        revision = newRevision;
        notifyChanged();
        return true;
    }
    /** Calls the change callback (providers that compute from their source recompute here). */
    virtual void notifyChanged()
    {
        if (onChange)
            onChange(*this);
    }
    [[nodiscard]] std::int32_t getRevision() const noexcept { return revision; }

    std::function<void(SampleProvider&)> onChange;

protected:
    std::int32_t revision = 0;
};

/** A source of curves for the editor's displays (filters, LFOs, envelopes, oscillators).

    The data version starts at 1 and moves whenever the curves may have changed (a parameter that
    shapes them was set); displays compare it with the version their provider was built for. It is
    written on the thread that sets parameters (the audio thread among them) and read by the
    display, so it is a relaxed atomic: a stale read only delays a redraw. */
class ISampleDataProviderInterface
{
public:
    virtual ~ISampleDataProviderInterface() = default;

    [[nodiscard]] virtual std::int32_t getNumWaveforms() = 0;
    /** A new provider of curve index, owned by the caller, or null. */
    [[nodiscard]] virtual std::unique_ptr<SampleProvider> getWaveformProvider(int index, int width, int flags) = 0;
    [[nodiscard]] virtual std::string getWaveformName(int index) = 0;

    [[nodiscard]] std::int32_t getDataVersion() const noexcept { return dataVersion.load(std::memory_order_relaxed); }

protected:
    /** One step of the data version. Any thread. */
    void bumpDataVersion() noexcept { dataVersion.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<std::int32_t> dataVersion{1};
};
} // namespace Tolvane
