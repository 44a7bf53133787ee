#include "engine/modules/FilterResponseProvider.h"

#include "dsp/blocks/analysis/FftCore.h"
#include "kernel/LevelDecibels.h"
#include "kernel/SampleDataProvider.h"
#include "kernel/TuningScale.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
namespace
{
constexpr float piOver4096 = 0.0007669904f;
constexpr float floorMagnitude = 3.1622776e-8f; // -150 dB
constexpr std::uint32_t log2FftSize = 12;

/** Forward 4096-point FFT of real samples (the wavetables' radix-2 transform, unscaled). */
void forwardFft(const std::vector<float>& input, std::vector<float>& re, std::vector<float>& im)
{
    namespace Core = Olvex::J5M::FftCore;
    re.assign(FilterResponseProvider::kFftSize, 0.0f);
    im.assign(FilterResponseProvider::kFftSize, 0.0f);
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(FilterResponseProvider::kFftSize); ++j)
        re[Core::reverseBits(j, log2FftSize)] = input[j];
    Core::butterflies(re.data(), im.data(), 1, FilterResponseProvider::kFftSize, false);
}
} // namespace

FilterResponseProvider::FilterResponseProvider(IFilterResponseSource& source) : filter(&source)
{
    update(filter->getResponseDataVersion());
}

float FilterResponseProvider::getSample(int index) const noexcept
{
    return index >= 0 && index < kNumPoints ? values[static_cast<std::size_t>(index)] : 0.0f;
}

bool FilterResponseProvider::update(std::int32_t newVersion)
{
    if (newVersion == version)
        return false;
    version = newVersion;
    recompute();
    return true;
}

void FilterResponseProvider::recompute()
{
    std::vector<float> impulse(kImpulseLength, 0.0f);
    filter->computeImpulseResponse(impulse);
    computeCurve(impulse, filter->getResponseSampleRate(), values);
}

std::vector<float> FilterResponseProvider::makeWindowedInput(const std::vector<float>& impulse)
{
    std::vector<float> samples(kFftSize, 0.0f);
    const std::size_t n = std::min<std::size_t>(impulse.size(), kImpulseLength);
    for (std::size_t i = 0; i < n; ++i)
    {
        const float c = std::cos(static_cast<float>(i) * piOver4096);
        samples[i] = impulse[i] * (c * c);
    }
    return samples;
}

float FilterResponseProvider::binPosition(int index, float sampleRate, const Tolvane::TuningScale& scale) noexcept
{
    const float x = static_cast<float>(index) / static_cast<float>(kNumPoints - 1);
    const float frequency = scale.noteToFrequency(128.0f * x);
    const float position = frequency * static_cast<float>(kFftSize) / sampleRate;
    // Also catches a rate of 0 or below (an infinite or NaN position).
    if (!(position >= 0.0f))
        return 0.0f;
    return std::min(position, static_cast<float>(kFftSize - 1));
}

void FilterResponseProvider::computeCurve(const std::vector<float>& impulse, float sampleRate,
                                          std::array<float, kNumPoints>& out)
{
    std::vector<float> re;
    std::vector<float> im;
    forwardFft(makeWindowedInput(impulse), re, im);

    std::vector<float> power(kFftSize);
    std::vector<float> level(kFftSize);
    for (std::size_t k = 0; k < level.size(); ++k)
    {
        const float p = re[k] * re[k] + im[k] * im[k];
        const float m = std::sqrt(p);
        power[k] = std::isfinite(p) ? p : 0.0f;
        level[k] = m < floorMagnitude || !std::isfinite(m) ? kFloorDb : Tolvane::decibelsByLog(m);
    }

    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    std::array<float, kNumPoints> positions{};
    for (int i = 0; i < kNumPoints; ++i)
        positions[static_cast<std::size_t>(i)] = binPosition(i, sampleRate, scale);
    // Bins past fs / 2 mirror those below it: a point above the Nyquist frequency (the curve
    // runs to about 13.3 kHz at every rate) shows the floor, and no point reads past that bin.
    constexpr int nyquistBin = kFftSize / 2;
    for (int i = 0; i < kNumPoints; ++i)
    {
        const float position = positions[static_cast<std::size_t>(i)];
        if (position > static_cast<float>(nyquistBin))
        {
            out[static_cast<std::size_t>(i)] = kFloorDb;
            continue;
        }
        // The bins between this point and its neighbours' midpoints. Where they are two or more
        // (the upper octaves, where a point spans many bins) the point shows their mean power:
        // a single bin there reads the ripple of the response's window and rounding, and the
        // curve would be drawn with notches no filter has.
        const float from = i > 0 ? 0.5f * (positions[static_cast<std::size_t>(i) - 1] + position) : position;
        const float to = i + 1 < kNumPoints ? 0.5f * (position + positions[static_cast<std::size_t>(i) + 1]) : position;
        const int first = static_cast<int>(std::ceil(from));
        const int last = std::min(static_cast<int>(std::floor(to)), nyquistBin);
        if (last - first >= 1)
        {
            double sum = 0.0;
            for (int k = first; k <= last; ++k)
                sum += power[static_cast<std::size_t>(k)];
            const double mean = sum / (last - first + 1);
            out[static_cast<std::size_t>(i)] = mean < static_cast<double>(floorMagnitude) * floorMagnitude
                                                   ? kFloorDb
                                                   : static_cast<float>(10.0 * std::log10(mean));
            continue;
        }
        const int k = std::min(static_cast<int>(position), nyquistBin - 1);
        const float t = position - static_cast<float>(k);
        const float a = level[static_cast<std::size_t>(k)];
        const float b = level[static_cast<std::size_t>(k) + 1];
        out[static_cast<std::size_t>(i)] = a + (b - a) * t;
    }
}

namespace
{
/** The display's sample provider over a filter's response curve. */
class ResponseCurve final : public Tolvane::SampleProvider
{
public:
    explicit ResponseCurve(IFilterResponseSource& filter) : curve(filter) { revision = curve.getVersion(); }

    std::uint64_t getNumSamples() override { return FilterResponseProvider::kNumPoints; }
    float getSample(std::uint64_t index) override
    {
        return index < FilterResponseProvider::kNumPoints ? curve.getSample(static_cast<int>(index)) : 0.0f;
    }
    bool setRevision(std::int32_t newRevision) override
    {
        if (!curve.update(newRevision))
            return false;
        revision = newRevision;
        notifyChanged();
        return true;
    }

private:
    FilterResponseProvider curve;
};
} // namespace

std::unique_ptr<Tolvane::SampleProvider> makeFilterResponseCurve(IFilterResponseSource& filter)
{
    return std::make_unique<ResponseCurve>(filter);
}
} // namespace Znt
