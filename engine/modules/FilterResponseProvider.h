#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tolvane
{
class TuningScale;
}

namespace Znt
{
/** What the response display needs of a filter module. The filter kind implements it; its data
    version steps whenever a parameter that shapes the response changes. */
class IFilterResponseSource
{
public:
    virtual ~IFilterResponseSource() = default;

    /** Fills every entry of response (its size is the length asked for) with the filter's output
        to a unit impulse at entry 0, at its current parameter values and sample rate, starting
        from a cleared state. Runs on the display's thread, never on the audio path. */
    virtual void computeImpulseResponse(std::vector<float>& response) = 0;
    /** The rate the impulse response is computed at, in Hz. */
    [[nodiscard]] virtual float getResponseSampleRate() const noexcept = 0;
    /** The version of the response: 1 when the filter is built, +1 after every change of a
        parameter that shapes it. Any thread. */
    [[nodiscard]] virtual std::int32_t getResponseDataVersion() const noexcept = 0;
};

/** The frequency response of a filter for its display: 256 values in dB, at points spaced
    evenly in MIDI note numbers from 0 (about 8.18 Hz) to 128 (about 13290 Hz) of the
    process-wide default tuning scale, from a windowed 4096-point FFT of the filter's impulse
    response. A point reads its bin (between the two nearest) where the points lie closer than
    the bins, and the mean power of the bins it spans where they lie further apart. A point above
    the Nyquist frequency (at rates below about 26.6 kHz) reads kFloorDb.

    It holds a plain pointer to its filter: the display releases it before the filter goes.
    Display thread only; the audio path never calls it. */
class FilterResponseProvider
{
public:
    static constexpr int kNumPoints = 256;
    static constexpr int kImpulseLength = 2048;
    static constexpr int kFftSize = 4096;
    /** Magnitudes below -150 dB read as -150 dB. */
    static constexpr float kFloorDb = -150.0f;

    /** Takes the filter's current data version and, when it is not 0, computes the curve. */
    explicit FilterResponseProvider(IFilterResponseSource& filter);

    [[nodiscard]] int getNumSamples() const noexcept { return kNumPoints; }
    /** The curve at point index, in dB; 0 outside 0..255. */
    [[nodiscard]] float getSample(int index) const noexcept;
    [[nodiscard]] const std::array<float, kNumPoints>& getValues() const noexcept { return values; }
    /** The data version the curve was computed for (0: none yet). */
    [[nodiscard]] std::int32_t getVersion() const noexcept { return version; }

    /** The display's update: with a version other than the stored one, stores it and recomputes.
        True when it recomputed. */
    bool update(std::int32_t newVersion);
    /** Asks the filter for its impulse response and recomputes the curve from it. */
    void recompute();

    /** The FFT input: the first 2048 samples of impulse (zeros where it is shorter, anything
        beyond dropped) times the right half of a 4096-sample Hann window, cos(i x pi / 4096)^2
        in single precision, then 2048 zeros. */
    [[nodiscard]] static std::vector<float> makeWindowedInput(const std::vector<float>& impulse);
    /** The curve of an impulse response at sampleRate (Hz), with the default tuning scale. */
    static void computeCurve(const std::vector<float>& impulse, float sampleRate, std::array<float, kNumPoints>& out);
    /** Bin position of a point: min(f x 4096 / sampleRate, 4095) for f the frequency of note
        128 x index / 255 of scale. At rates below about 13.3 kHz the top points reach the last
        level, and the position stops there rather than reading past it. */
    [[nodiscard]] static float binPosition(int index, float sampleRate, const Tolvane::TuningScale& scale) noexcept;

private:
    IFilterResponseSource* filter;
    std::array<float, kNumPoints> values{};
    std::int32_t version = 0;
};
} // namespace Znt

namespace Tolvane
{
class SampleProvider;
class ISampleDataProviderInterface;
}

namespace Znt
{
/** A display's sample provider over filter's response curve (FilterResponseProvider): 256 points
    in dB, computed at once, recomputed when the display hands it a new revision of the filter's
    data version. The filter must outlive it. */
[[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> makeFilterResponseCurve(IFilterResponseSource& filter);
} // namespace Znt

namespace Znt
{
/** A module with a filter of its own inside it (an oscillator's filter section): the display of
    that filter's response, a source of one waveform (the curve of makeFilterResponseCurve). An
    editor names it "<module uid>/filter". */
class IBuiltInFilterDisplay
{
public:
    virtual ~IBuiltInFilterDisplay() = default;
    [[nodiscard]] virtual Tolvane::ISampleDataProviderInterface& getBuiltInFilterDisplay() noexcept = 0;
};
} // namespace Znt
