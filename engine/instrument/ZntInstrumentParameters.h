#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Znt
{
/** The quarter-sine polynomial of the pan law on 0..1: g(0) = 0 and g(1) = 1 exactly
    (single-precision arithmetic throughout). */
[[nodiscard]] float panCurve(float x) noexcept;

/** Evaluates a curve given on 0..1 at any x with the symmetries of sin(πx/2): odd, mirrored
    about 1, period 4. A NaN argument reaches the curve unchanged. */
template <typename Curve>
[[nodiscard]] float foldedCurve(Curve&& curve, float x) noexcept
{
    if (x < 0.0f)
        return -foldedCurve(curve, -x);
    if (x > 2.0f)
        return -foldedCurve(curve, x - 2.0f);
    if (x > 1.0f)
        x = 2.0f - x;
    return curve(x);
}

/** Removes the characters / \ : * ? " < > from text, keeping the order of the others. */
void sanitizeFileName(std::string& text);

/** The content path of a preset loaded by name: "presets/" + name with every backslash turned
    into a slash. False (path untouched) for a name that would leave the presets folder: empty,
    absolute, with a ".." component or a NUL byte. */
[[nodiscard]] bool presetPathForName(const std::string& name, std::string& path);

/** The words of text, separated by blanks; runs of blanks give no empty word. */
[[nodiscard]] std::vector<std::string> splitTags(const std::string& text);

/** The instrument's seven parameters ("Level", "Pan", "Transpose", three "Unused", "Wet") and
    the values they drive. Tables are indexed 0..6; every query outside answers as an unused
    slot, so an index from a host or a preset never reads past them. */
class InstrumentParameters
{
public:
    static constexpr int kLevel = 0;
    static constexpr int kPan = 1;
    static constexpr int kTranspose = 2;
    static constexpr int kWet = 6;
    static constexpr int kNumParameters = 7;

    /** "Wet" is live only for an effect (isSynth false); for an instrument it is "Unused". */
    explicit InstrumentParameters(bool isSynth = true) noexcept : synth(isSynth) {}
    void setSynth(bool isSynth) noexcept { synth = isSynth; }
    [[nodiscard]] bool isSynth() const noexcept { return synth; }

    [[nodiscard]] static std::string getName(int index, bool isSynth);
    [[nodiscard]] static float getDefaultValue(int index) noexcept;
    [[nodiscard]] static bool isBipolar(int index) noexcept { return index == kPan || index == kTranspose; }
    /** Display text; empty for the indexes that use the kernel's default text. */
    [[nodiscard]] static std::string valueToText(int index, float value, float outputGain);
    /** The value a valueToText text (or a plain number of its unit) stands for, 0..1; false for
        another parameter or a text that reads as none. */
    [[nodiscard]] static bool textToValue(int index, const std::string& text, float outputGain, float& value);

    /** "-oo" below 0.001 of gain, else "{:.1f} dB" of 20·log10(value × outputGain). */
    [[nodiscard]] static std::string levelText(float value, float outputGain);
    /** "L", "C", "R" or "left:right" in percent (rounded half to even). */
    [[nodiscard]] static std::string panText(float value);
    /** Whole semitones (int)(value × 24 + 0.5) − 12. */
    [[nodiscard]] static int transposeSemitones(float value) noexcept;

    /** Applies a changed value (audio thread): Level gain (× outputGain), pan gains,
        transpose, and the wet target of an effect. Returns true when the wet target changed. */
    bool apply(int index, float value, float outputGain) noexcept;

    /** Linear gain: "Level" × the project's "instrumentOutputGain". */
    float levelGain = 1.0f;
    /** Pan-law gains: 1.0 on both sides at the centre. */
    float panLeft = 1.0f;
    float panRight = 1.0f;
    /** Semitones. */
    float transpose = 0.0f;
    float wetTarget = 1.0f;

private:
    bool synth;
};

/** A "please refresh the views" request that the audio thread raises without allocating or
    waiting: requests coalesce into one flag the main thread takes. */
class CoalescedRefresh
{
public:
    /** Audio thread (any thread): lock-free, allocation-free. */
    void request() noexcept { pending.store(true, std::memory_order_release); }
    /** Main thread: true once per burst of requests. */
    [[nodiscard]] bool take() noexcept { return pending.exchange(false, std::memory_order_acq_rel); }
    [[nodiscard]] bool isPending() const noexcept { return pending.load(std::memory_order_acquire); }

private:
    std::atomic<bool> pending{false};
};
} // namespace Znt
