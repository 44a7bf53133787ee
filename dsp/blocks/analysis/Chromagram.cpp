#include "dsp/blocks/analysis/Chromagram.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
Chromagram::Chromagram(std::int32_t n) : count(std::max(n, 12)), bins(static_cast<std::size_t>(count), 0.0f) {}

void Chromagram::clear() noexcept { std::fill(bins.begin(), bins.end(), 0.0f); }

template <bool harmonic>
void Chromagram::fold(const float* spectrum, std::int32_t firstBin, std::int32_t lastBin, double binWidth) noexcept
{
    clear();
    if (!spectrum)
        return;
    for (std::int32_t b = std::max(firstBin, 1); b <= lastBin; ++b)
    {
        const double f = b * binWidth;
        // Nearest equal-tempered semitone above 8.1758 Hz, C = 0.
        const double semitone = 17.31234 * std::log(f) - 35.8763;
        if (!(semitone >= 0.0))
            continue;
        const int c = static_cast<int>(semitone) % 12;
        bins[static_cast<std::size_t>(c)] += harmonic ? spectrum[b] * spectrum[b / 2] * spectrum[b / 4] : spectrum[b];
    }
}

void Chromagram::accumulate(const float* spectrum, std::int32_t firstBin, std::int32_t lastBin, double binWidth) noexcept
{
    fold<false>(spectrum, firstBin, lastBin, binWidth);
}

void Chromagram::accumulateHarmonicProduct(const float* spectrum, std::int32_t firstBin, std::int32_t lastBin, double binWidth) noexcept
{
    fold<true>(spectrum, firstBin, lastBin, binWidth);
}

float Chromagram::normalize() noexcept
{
    float m = 0.0f;
    for (int i = 0; i < 12; ++i)
        m = std::max(m, bins[static_cast<std::size_t>(i)]);
    if (m > 0.0f)
    {
        const float inv = 1.0f / m;
        for (int i = 0; i < 12; ++i)
            bins[static_cast<std::size_t>(i)] *= inv;
    }
    return m;
}

void Chromagram::keepPeaks() noexcept
{
    float copy[12];
    std::copy_n(bins.begin(), 12, copy);
    for (int i = 0; i < 12; ++i)
        if (!(copy[i] > copy[(i + 1) % 12] && copy[i] > copy[(i + 11) % 12]))
            bins[static_cast<std::size_t>(i)] = 0.0f;
}

std::int32_t Chromagram::detectChord(bool* minor) const noexcept
{
    struct Template
    {
        int rootOffset;
        float weights[12];
    };
    static constexpr Template templates[6] = {
        {0, {1.1f, 0, 0, 0, 1.0f, 0, 0, 1.0f, 0, 0, 0, 0}}, // major, strongest is the root
        {4, {1.0f, 0, 0, 1.0f, 0, 0, 0, 0, 1.1f, 0, 0, 0}}, // major, strongest is the third
        {7, {1.0f, 0, 0, 0, 0, 1.1f, 0, 0, 0, 1.0f, 0, 0}}, // major, strongest is the fifth
        {0, {1.0f, 0, 0, 1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0}}, // minor, strongest is the root
        {3, {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1.0f, 0, 0}}, // minor, strongest is the third
        {7, {1.0f, 0, 0, 0, 0, 1.0f, 0, 0, 1.0f, 0, 0, 0}}, // minor, strongest is the fifth
    };
    int s = 0;
    for (int i = 1; i < 12; ++i)
        if (bins[static_cast<std::size_t>(i)] > bins[static_cast<std::size_t>(s)])
            s = i;
    int row = 0;
    float best = 0.0f;
    for (int t = 0; t < 6; ++t)
    {
        float score = 0.0f;
        for (int k = 0; k < 12; ++k)
            score += bins[static_cast<std::size_t>((s + k) % 12)] * templates[t].weights[k];
        if (score > best)
        {
            best = score;
            row = t;
        }
    }
    const int root = (s - templates[row].rootOffset + 12) % 12;
    if (minor)
    {
        *minor = row > 2;
        return root;
    }
    return (root + 3) % 12;
}

float Chromagram::getBin(std::int32_t index) const noexcept { return index >= 0 && index < count ? bins[static_cast<std::size_t>(index)] : 0.0f; }
} // namespace Olvex::J5M
