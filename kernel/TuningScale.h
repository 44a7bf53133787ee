#pragma once

#include "kernel/Serializable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tolvane
{
/** Maps MIDI notes (fractional) to frequencies and back through a scale of frequency ratios
    (the last ratio is the period, the octave in ordinary scales) anchored at a reference note
    and frequency.

    Every scale held has at least one step, a period above 1 and only positive finite ratios:
    loads and states that would break that are refused and change nothing.

    Conversions only read a precomputed 128-note table and are safe on the audio thread while
    nobody changes the scale; an owner that changes a scale the audio thread reads publishes a
    new instance instead of editing the live one. */
class TuningScale : public Serializable
{
public:
    using Serializable::getState;
    using Serializable::setState;

    /** Lowest and highest table frequency, in Hz. */
    static constexpr float minFrequency = 0.0001f;
    static constexpr float maxFrequency = 22050.0f;
    /** frequencyToNote of anything below minFrequency. */
    static constexpr float noteOfSilence = -512.0f;

    /** 12-tone equal temperament at A440. */
    TuningScale();

    /** The process-wide scale (12-tone equal temperament at A440) used where no instrument
        scale exists. */
    [[nodiscard]] static const TuningScale& getDefault();

    /** 13 ratios 2^(i/12), name "Equal Temperament", description "A440", note 69 at 440 Hz. */
    void setEqualTemperament();

    /** Reference note (MIDI note number) and its frequency in Hz; each recomputes the table. */
    void setReferenceNote(int note);
    void setReferenceFrequency(float hz);
    void setReference(int note, float hz);

    /** Derives period, steps and the 128-note table from the ratios and the reference. */
    void recompute();

    /** Reads a scale text file (Scala layout). On success takes its ratios and description,
        names the scale after the file (with extension) and, when recomputeNow, recomputes.
        On failure (unreadable, malformed, or a scale with no steps, a period of 1 or less, or a
        ratio that is not positive and finite) nothing changes. */
    bool loadScaleFile(const std::string& path, bool recomputeNow = true);

    /** As loadScaleFile on a text already in memory; the name is left alone. Strict mode holds
        the file rules exactly; lenient mode (for texts stored by older versions) also skips
        blank lines among the pitches and ignores pitch lines beyond the count. */
    bool loadFromText(std::string_view text, bool strict = true, bool recomputeNow = true);

    /** Frequency in Hz of a (fractional) MIDI note: linear between table entries; notes outside
        0..127 move by whole periods into the table and scale by the period ratio. */
    [[nodiscard]] float noteToFrequency(float note) const noexcept
    {
        if (note >= 0.0f && note <= 127.0f)
        {
            const int i = static_cast<int>(note);
            const float a = table[static_cast<std::size_t>(i)];
            const float b = i < 127 ? table[static_cast<std::size_t>(i + 1)] : a;
            return a + (b - a) * (note - static_cast<float>(i));
        }
        return foldedNoteToFrequency(note);
    }

    /** Fractional MIDI note of a frequency in Hz; noteOfSilence below minFrequency. */
    [[nodiscard]] float frequencyToNote(float hz) const noexcept;

    /** Frequency ratio of an interval in scale steps, measured from note 0: 1 for 0,
        noteToFrequency(x) / table[0] above 0, table[0] / noteToFrequency(-x) below. */
    [[nodiscard]] float intervalToRatio(float steps) const noexcept;

    /** Moves the pitch note + cents/100 by a frequency ratio; the result's integer part becomes
        the note and the rest, times 100, the cents. */
    void transposeByRatio(int& note, float& cents, float ratio) const noexcept;

    /** Adds "name", "description", "baseNote", "baseFrequency" and "tunings" to out. */
    void getState(picojson::value& out) override;

    /** Reads the keys getState writes; a missing key or one of another kind keeps its value.
        A "tunings" that is not an array of at least 3 numbers forming a valid scale refuses the
        whole state: false, and nothing changes. */
    bool setState(const picojson::value& value) override;

    [[nodiscard]] const std::string& getName() const noexcept { return name; }
    [[nodiscard]] const std::string& getDescription() const noexcept { return description; }
    [[nodiscard]] const std::vector<float>& getRatios() const noexcept { return ratios; }
    [[nodiscard]] int getReferenceNote() const noexcept { return referenceNote; }
    [[nodiscard]] float getReferenceFrequency() const noexcept { return referenceFrequency; }
    [[nodiscard]] float getPeriod() const noexcept { return period; }
    [[nodiscard]] int getSteps() const noexcept { return steps; }
    /** 1 / steps. */
    [[nodiscard]] float getInverseSteps() const noexcept { return inverseSteps; }
    /** Table frequency of a MIDI note 0..127, in Hz. */
    [[nodiscard]] float getTableFrequency(int note) const noexcept { return table[static_cast<std::size_t>(note & 127)]; }

    /** True when ratios form a scale this class can hold: two or more entries (one step or
        more), every one positive and finite, the last (the period) above 1. */
    [[nodiscard]] static bool isValidScale(const std::vector<float>& ratios) noexcept;

private:
    [[nodiscard]] float foldedNoteToFrequency(float note) const noexcept;
    [[nodiscard]] double unclampedFrequencyOfNote(std::int64_t note) const noexcept;
    [[nodiscard]] float searchTable(float hz) const noexcept;

    std::string name;
    std::string description;
    std::vector<float> ratios;
    std::int32_t referenceNote = 69;
    float referenceFrequency = 440.0f;
    float period = 2.0f;
    float inversePeriod = 0.5f;
    std::int32_t steps = 12;
    float inverseSteps = 1.0f / 12.0f;
    std::array<float, 128> table{};
};
} // namespace Tolvane
