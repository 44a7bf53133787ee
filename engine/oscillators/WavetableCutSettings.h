#pragma once

#include <compare>
#include <cstdint>

namespace Znt::Osc
{
/** How an oscillator cuts a wavetable file into frames and analyses them: the part of its
    settings that decides what a loaded frame list holds. Two oscillators share a cached list
    only when these agree. */
struct WavetableCutSettings
{
    /** Tables per octave selectable by the "tablesPerOctave" index (the divisors of 12). */
    static constexpr int tablesPerOctaveValues[6] = {1, 2, 3, 4, 6, 12};

    /** Waveforms per wavetable: 16 << numWavetablesIdx (16..256). */
    int numWavetables = 128;
    /** Frames per waveform: 512 << wavetableLengthIdx (512..4096). */
    int wavetableLength = 2048;
    /** Band-limited tables per octave (one of tablesPerOctaveValues). */
    int tablesPerOctave = 12;
    /** Every note table keeps the full waveform length. */
    bool fixedTableSize = true;
    /** Taper the upper half of each table's harmonics. */
    bool removeRipples = true;
    /** Harmonics analysed per waveform; a definition keeps at most wavetableLength / 2. */
    int numHarmonics = 1024;

    /** Settings from the stored indices. Indices outside their tables are clamped
        (tablesPerOctave 0..5, numWavetables 0..4, wavetableLength 0..3): an unchecked index
        would read past the six-entry table or shift into huge or empty allocations. */
    static WavetableCutSettings fromIndices(std::int64_t numWavetablesIdx, std::int64_t wavetableLengthIdx,
                                            std::int64_t tablesPerOctaveIdx, bool fixedTableSize, bool removeRipples) noexcept
    {
        auto clamp = [](std::int64_t v, std::int64_t hi) { return static_cast<int>(v < 0 ? 0 : v > hi ? hi : v); };
        WavetableCutSettings s;
        s.numWavetables = 16 << clamp(numWavetablesIdx, 4);
        s.wavetableLength = 512 << clamp(wavetableLengthIdx, 3);
        s.tablesPerOctave = tablesPerOctaveValues[clamp(tablesPerOctaveIdx, 5)];
        s.fixedTableSize = fixedTableSize;
        s.removeRipples = removeRipples;
        return s;
    }

    /** Frames a wavetable file must have: numWavetables x wavetableLength. */
    [[nodiscard]] std::int64_t acceptedFrames() const noexcept
    {
        return static_cast<std::int64_t>(numWavetables) * wavetableLength;
    }

    auto operator<=>(const WavetableCutSettings&) const = default;
};
} // namespace Znt::Osc
