// The band-limited tables of a wavetable definition: each table the inverse transform of its
// harmonics' spectrum. On its own so that the sanitizer and fuzz builds can leave out the checks
// and coverage of code that reads no outside input (it runs at every wavetable load).

#include "engine/oscillators/Fft.h"
#include "engine/oscillators/WavetableDefinition.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace Znt::Osc
{
namespace
{
using std::numbers::pi;
} // namespace

struct WavetableDefinition::TableScratch
{
    std::vector<double> cosines, sines;
    std::vector<float> aRe, aIm, bRe, bIm, zRe, zIm;

    TableScratch(const std::vector<float>& phases, std::size_t harmonics, std::size_t length)
        : cosines(harmonics), sines(harmonics), aRe(length), aIm(length), bRe(length), bIm(length), zRe(length), zIm(length)
    {
        for (std::size_t k = 0; k < harmonics; ++k)
        {
            const double angle = (static_cast<double>(phases[k]) - 0.5) * 2.0 * pi;
            cosines[k] = std::cos(angle);
            sines[k] = std::sin(angle);
        }
    }
};

std::size_t WavetableDefinition::spectrumBins(const TableScratch& scratch, std::size_t m, std::size_t harmonicCount) const noexcept
{
    return std::min({harmonicCount, numHarmonics, m / 2, scratch.cosines.size()});
}

void WavetableDefinition::tableSpectrum(const TableScratch& scratch, std::size_t m, std::size_t harmonicCount, std::size_t bins,
                                        float* re, float* im) const
{
    const std::size_t c = spectrumBins(scratch, m, harmonicCount);
    std::fill_n(re, bins, 0.0f);
    std::fill_n(im, bins, 0.0f);
    // Hamming-shaped taper over the upper half: 1 at harmonic h, 0.08 at the last one.
    const bool taper = removeRipples && c > 4;
    const std::size_t h = c / 2;
    const float w = taper ? static_cast<float>(pi) / static_cast<float>(c - h - 1) : 0.0f;
    for (std::size_t k = 0; k < c; ++k)
    {
        float level = levels[k];
        if (taper && k >= h)
            level *= 0.54f + 0.46f * std::cos(static_cast<float>(k - h) * w);
        if (removeDC && k == 0)
            level = 0.0f;
        re[k] = static_cast<float>(level * scratch.cosines[k]);
        im[k] = static_cast<float>(level * scratch.sines[k]);
    }
}

void WavetableDefinition::renderTables(TableScratch& scratch, Table& first, std::size_t firstHarmonics, Table* second,
                                       std::size_t secondHarmonics) const
{
    // A table is the real part of the inverse transform of its one-sided spectrum A, scaled to a
    // peak of 1. Two tables of one length come out of one transform: with A and B made Hermitian
    // (half of each bin k mirrored conjugated to m - k, bin 0 real), the inverse of A + iB is
    // the first table in its real part and the second in its imaginary part. Only the bins the
    // harmonics fill are worked on; all above them are 0.
    const std::size_t m = first.length;
    const std::size_t bins =
        std::max(spectrumBins(scratch, m, firstHarmonics), second != nullptr ? spectrumBins(scratch, m, secondHarmonics) : 0);
    float* aRe = scratch.aRe.data();
    float* aIm = scratch.aIm.data();
    float* bRe = scratch.bRe.data();
    float* bIm = scratch.bIm.data();
    tableSpectrum(scratch, m, firstHarmonics, bins, aRe, aIm);
    if (second != nullptr)
        tableSpectrum(scratch, m, secondHarmonics, bins, bRe, bIm);
    else
    {
        std::fill_n(bRe, bins, 0.0f);
        std::fill_n(bIm, bins, 0.0f);
    }
    // The transform's rounding spreads over both parts in proportion to the larger signal, so
    // each spectrum is scaled to unit energy first: a quiet table next to a loud one keeps its
    // precision. An empty spectrum stays empty (its rounding noise must not be scaled to 1).
    auto toUnitEnergy = [bins](float* re, float* im) {
        double energy = 0.0;
        for (std::size_t k = 0; k < bins; ++k)
            energy += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
        if (energy == 0.0)
            return false;
        const auto scale = static_cast<float>(1.0 / std::sqrt(energy));
        for (std::size_t k = 0; k < bins; ++k)
        {
            re[k] *= scale;
            im[k] *= scale;
        }
        return true;
    };
    const bool firstSounds = toUnitEnergy(aRe, aIm);
    const bool secondSounds = toUnitEnergy(bRe, bIm);

    float* zRe = scratch.zRe.data();
    float* zIm = scratch.zIm.data();
    std::fill_n(zRe, m, 0.0f);
    std::fill_n(zIm, m, 0.0f);
    if (bins > 0)
    {
        zRe[0] = aRe[0];
        zIm[0] = bRe[0];
    }
    for (std::size_t k = 1; k < bins; ++k)
    {
        zRe[k] = 0.5f * (aRe[k] - bIm[k]);
        zIm[k] = 0.5f * (aIm[k] + bRe[k]);
        zRe[m - k] = 0.5f * (aRe[k] + bIm[k]);
        zIm[m - k] = 0.5f * (bRe[k] - aIm[k]);
    }
    // Unscaled: each table is scaled to its own peak below anyway.
    Tolvane::Dsp::PlannedFFT::forSize(static_cast<std::uint32_t>(m)).transform(zRe, zIm, true);

    auto normalise = [m](const float* from, Table& into, bool sounds) {
        if (!sounds)
        {
            std::fill_n(into.samples.get(), m, 0.0f);
            return;
        }
        const float peak = Tolvane::Dsp::peakMagnitude(from, m);
        const float norm = peak != 0.0f ? 1.0f / peak : 1.0f;
        float* to = into.samples.get();
        for (std::size_t i = 0; i < m; ++i)
            to[i] = from[i] * norm;
    };
    normalise(zRe, first, firstSounds);
    if (second != nullptr)
        normalise(zIm, *second, secondSounds);
}

std::size_t WavetableDefinition::buildTables()
{
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (!tables[i])
            missing.push_back(i);

    if (missing.empty())
        return 0;
    std::size_t harmonics = 0;
    std::size_t length = 0;
    for (const std::size_t i : missing)
    {
        harmonics = std::max(harmonics, tableHarmonics[i]);
        length = std::max(length, tableLengths[i]);
    }
    TableScratch scratch(phases, std::min(harmonics, numHarmonics), length);
    auto makeTable = [this](std::size_t index) {
        if (float* storage = getTableStorage(index))
            return std::make_unique<Table>(tableLengths[index], storage);
        return std::make_unique<Table>(tableLengths[index]);
    };
    for (std::size_t j = 0; j < missing.size(); ++j)
    {
        const std::size_t a = missing[j];
        auto first = makeTable(a);
        std::unique_ptr<Table> second;
        if (j + 1 < missing.size() && tableLengths[missing[j + 1]] == tableLengths[a])
            second = makeTable(missing[j + 1]);
        renderTables(scratch, *first, tableHarmonics[a], second.get(), second ? tableHarmonics[missing[j + 1]] : 0);
        tables[a] = std::move(first);
        if (second)
            tables[missing[++j]] = std::move(second);
    }
    publishNotePointers();
    return missing.size();
}
} // namespace Znt::Osc
