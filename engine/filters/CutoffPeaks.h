#pragma once

#include "engine/filters/dsp/CutoffScale.h"

#include <string>

// Where a resonant filter module's response peaks against the scale frequency F of its "Cutoff"
// value (CutoffScale.h). The cores' feedback loops resonate away from F, and by how much depends
// on the resonance and the output mode: the OTA filter's 24 dB low-pass rings at 0.64 F at high
// resonance, the SH101 filter's from 0.6 to 0.84 F, a ladder's low-pass taps below F until its
// resonance is full. A cutoff text names the frequency of the peak (drawn and heard), ratio × F,
// and a typed frequency is read back through the same ratio; the value-to-sound mapping stays.

namespace Znt::Filter
{
/** The ratio peak / F of one filter mode at resonance 0, 1/16, ..., 1 ("Rez" as the module stores
    it, 0..1), read with linear interpolation. Measured on each voice's response to a small
    impulse (the SH101's to low-level noise, past its own noise) at scale frequencies of 150 and
    600 Hz at 44.1 kHz, averaged; where a mode shows no peak (low resonance) the ratio of the
    nearest resonance with one is held. How each ratio moves with the cutoff is fitted to the
    peaks from 100 Hz to 8 kHz at 32 to 192 kHz. */
struct PeakRatios
{
    static constexpr int kPoints = 17;
    float ratio[kPoints];
    /** How the ratio moves with the scale frequency: × (1 + rise × x + rise2 × x²), x being F in
        cycles of the time the mode's table names (the host's sample period for the ladders, the
        feedback's delay for the OTA and SH101 loops); rise at resonance 0.5, 0.625, 0.75, 0.875
        and 1 (held below 0.5, interpolated between); 0 where the ratio holds. */
    float rise[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float rise2 = 0.0f;

    /** The ratio at resonance r (clamped into 0..1; NaN reads as 0) for a scale frequency of x
        cycles of the table's time (at most 0.25). */
    [[nodiscard]] float at(float r, float cycles = 0.0f) const noexcept;
};

/** The OTA filter ("@OTAF") in mode 0 LP, 1 HP, 2 BP (others clamped) at the 24 dB slope, or 12 dB. */
[[nodiscard]] const PeakRatios& otaPeakRatios(int mode, bool twelveDb) noexcept;
/** The SH101 filter ("@SH101F"), whatever its "12dB" crossfade (the loop is the same). */
[[nodiscard]] const PeakRatios& sh101PeakRatios() noexcept;
/** The XPander filter ("@XPANDF") in mode 0..11 (LP1 .. Phaser; others clamped). */
[[nodiscard]] const PeakRatios& xpanderPeakRatios(int mode) noexcept;
/** The Darnex Moog and diode ladders in output mode 0..7 (LPF1 .. ANM_LPF4; others clamped). */
[[nodiscard]] const PeakRatios& moogPeakRatios(int mode) noexcept;
[[nodiscard]] const PeakRatios& diodePeakRatios(int mode) noexcept;

/** A frequency in cycles of the OTA and SH101 loops' feedback delay: one sub-step at 44.1 kHz,
    with "oversample" 0, 1 or 2 (1, 2 or 4 sub-steps; others read as 1). */
[[nodiscard]] float feedbackDelayCycles(float hz, long long oversample) noexcept;

/** The cutoff text of a response peaking at hz × ratio (CutoffScale's cutoffText). */
[[nodiscard]] std::string peakText(float hz, float ratio);
/** A typed cutoff text (a number in Hz, or kHz with that unit, CutoffScale's parseFrequencyText)
    as the cutoff value whose response peaks there: v = normalize(typed / ratio(v)), ratio being
    the module's peak ratio of a value and normalize its Hz-to-value rule, solved by eight steps
    from start (the ratio changes slowly with the value: each step leaves under a quarter of the
    error). False when the text holds no number. */
template <typename Ratio, typename Normalize>
[[nodiscard]] bool readPeakText(const std::string& text, float start, Ratio&& ratio, Normalize&& normalize, float& value)
{
    double typed = 0.0;
    if (!parseFrequencyText(text, typed))
        return false;
    value = start;
    for (int step = 0; step < 8; ++step)
    {
        const float r = ratio(value);
        value = normalize(static_cast<float>(typed / (r > 0.0f ? r : 1.0f)));
    }
    return true;
}
} // namespace Znt::Filter
