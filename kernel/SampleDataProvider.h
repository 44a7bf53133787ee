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
    /** Writes one sample; read-only providers ignore it. */
    virtual void setSample(std::int32_t /*channel*/, std::uint64_t /*index*/, float /*value*/) {}
    /** Moves the data by one step (a scrolling curve); returns the step before the shift. */
    virtual int shiftSamples() { return 0; }
    /** Bracket one curve pass of a display (a provider may restart a pseudo-random sequence). */
    virtual void beginRead() {}
    virtual void endRead() {}
    [[nodiscard]] virtual std::int32_t getNumChannels() { return 1; }
    virtual void setChannel(std::int32_t /*channel*/) {}
    [[nodiscard]] virtual std::int32_t getChannel() { return 0; }
    /** The signed sample of largest magnitude of the peak mode's polarity over count samples
        from start (count below 1: the sample at start against the value interpolated count
        further). count is bounded: a non-finite or huge count (an unusable zoom) reads no more
        than maxPeakCount samples, and a range with no sample of the polarity gives 0. */
    [[nodiscard]] virtual float getPeak(std::uint64_t start, float count);
    /** 0: positive peaks, 1: negative peaks, 2: the largest magnitude of either sign. */
    virtual void setPeakMode(std::int32_t mode) { peakMode = mode; }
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

    /** Upper bound of the samples one getPeak call reads (2^31 - 1, the display's position range). */
    static constexpr std::int64_t maxPeakCount = 2147483647;

protected:
    std::int32_t revision = 0;
    std::int32_t peakMode = 2;
};

/** One channel of an interleaved provider presented as a plain sequence; reads past the end
    give 0. Non-owning: the source outlives it or is re-pointed. */
class SampleChannelProvider : public SampleProvider
{
public:
    void setSource(SampleProvider* newSource, std::int32_t numChannels, std::int32_t channel = 0);
    [[nodiscard]] SampleProvider* getSource() const noexcept { return source; }
    /** Added to the reported count (a display that wants one sample past the data). */
    void setCountOffset(std::int64_t offset) noexcept { countOffset = offset; }

    [[nodiscard]] std::uint64_t getNumSamples() override;
    [[nodiscard]] float getSample(std::uint64_t index) override;
    void beginRead() override;
    void endRead() override;
    [[nodiscard]] std::int32_t getNumChannels() override { return channelCount; }
    /** Taken only when below the channel count. */
    void setChannel(std::int32_t newChannel) override;
    [[nodiscard]] std::int32_t getChannel() override { return channel; }
    void setPeakMode(std::int32_t mode) override;

private:
    SampleProvider* source = nullptr;
    std::int32_t channel = 0;
    std::int32_t channelCount = 1;
    std::int64_t countOffset = 0;
};

/** Maps a provider onto the pixel columns of a display: column i reads the peak of the
    samples-per-pixel run that starts at (i + scroll) x samples per pixel. Non-owning. */
class SampleDisplayAdapter : public SampleProvider
{
public:
    void setSource(SampleProvider* newSource) noexcept { source = newSource; }
    [[nodiscard]] SampleProvider* getSource() const noexcept { return source; }
    /** Width in pixels (the number of columns). */
    void setWidth(std::uint64_t pixels) noexcept { width = pixels; }
    /** Samples per pixel column; non-finite or non-positive values become 1, values at or
        above 2^31 are held just below it, so every column read stays bounded. */
    void setSamplesPerPixel(float samples) noexcept;
    [[nodiscard]] float getSamplesPerPixel() const noexcept { return samplesPerPixel; }
    /** Scroll offset in pixel columns. */
    void setScrollOffset(std::uint64_t pixels) noexcept { scrollOffset = pixels; }
    [[nodiscard]] std::uint64_t getScrollOffset() const noexcept { return scrollOffset; }

    [[nodiscard]] std::uint64_t getNumSamples() override { return width; }
    /** 0 without a source or for a position beyond 2^31 - 1. */
    [[nodiscard]] float getSample(std::uint64_t index) override;
    void beginRead() override;
    void endRead() override;
    [[nodiscard]] std::int32_t getNumChannels() override { return source ? source->getNumChannels() : 1; }
    void setChannel(std::int32_t newChannel) override;
    [[nodiscard]] std::int32_t getChannel() override { return source ? source->getChannel() : 0; }
    void setPeakMode(std::int32_t mode) override;

private:
    SampleProvider* source = nullptr;
    std::uint64_t width = 0;
    float samplesPerPixel = 1.0f;
    std::uint64_t scrollOffset = 0;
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

    // Deformers reshape a waveform while the user drags on a display. x is a fraction 0..1 of
    // the display width, y a curve value. The defaults offer none.
    [[nodiscard]] virtual std::int32_t getNumDeformers() { return 0; }
    [[nodiscard]] virtual std::string getDeformerName(int /*index*/) { return {}; }
    virtual void setCurrentDeformer(int /*index*/) {}
    [[nodiscard]] virtual std::int32_t getCurrentDeformer() { return 0; }
    virtual bool deformStart(float /*x*/, float /*y*/) { return false; }
    /** Whether the waveform changed. */
    virtual bool deformMove(float /*x*/, float /*y*/) { return false; }
    virtual bool deformEnd(float /*x*/, float /*y*/) { return false; }
    [[nodiscard]] virtual bool isDeforming() { return false; }
    /** The deformed value at x, given the undeformed curve. */
    [[nodiscard]] virtual float getDeformedSample(const std::function<float(float)>& /*undeformed*/, float /*x*/) { return 0.0f; }

    [[nodiscard]] std::int32_t getDataVersion() const noexcept { return dataVersion.load(std::memory_order_relaxed); }

protected:
    /** One step of the data version. Any thread. */
    void bumpDataVersion() noexcept { dataVersion.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<std::int32_t> dataVersion{1};
};
} // namespace Tolvane
