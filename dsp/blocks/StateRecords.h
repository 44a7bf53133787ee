#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** State and coefficients of a Hilbert pair: two chains of allpass sections whose outputs
    stay 90 degrees apart. The frequency shifter feeds (x + dcOffset) x signs[0] through both
    chains (sections y[n] = c (u[n] - y[n-2]) + u[n-2]), rotates the signs per sample and flips
    the offset's sign per block. The six and six coefficients of reset() are a two-path
    half-band design (twelve coefficients, transition 0.002 of the rate): at 44.1 kHz the pair
    holds its phase within 0.02 degrees from about 40 Hz up. */
struct HilbertPair
{
    static constexpr int maxSections = 10;

    /** Zero state, signs {1, -1, -1, 1}, offset -1e-10, the two coefficient sets of six. */
    void reset() noexcept;
    /** Zero state, signs and offset as reset() does; the coefficients stay. */
    void clearState() noexcept;
    /** Zero state and the coefficients for a rate: reset()'s set at 44.1 kHz carried over,
        its band edges in Hz and its loop phase in seconds (chain A's turn with one sample,
        fitted from 15 Hz to 5 kHz, or a fifth of the rate, with the chains 90 degrees apart
        from 40 Hz up), with two coefficients an octave of rate past its twelve (10 at
        22.05 kHz, 14 at 88.2 and 96 kHz, 16 at 176.4 and 192 kHz). 44.1 kHz (and a rate
        that is not a positive number) keeps reset()'s set, bit for bit. Allocates nothing;
        the fit takes 5 to 25 ms at the hosts' rates (it is meant for prepare). */
    void design(double sampleRate) noexcept;

    float input[2] = {};                 ///< conditioned input of the last two samples, newest first
    float chainA[maxSections][2] = {};   ///< per section: output one and two samples back
    float chainB[maxSections][2] = {};
    float signs[4] = {};
    float outputB = 0.0f, outputA = 0.0f;
    float dcOffset = 0.0f;
    int sectionsA = 6, sectionsB = 6;
    /** -1 when each chain holds an odd count of sections: every section is -1 at 0 Hz, so the
        outputs take this sign to keep the phase an even count gives them (the shifter's
        feedback rings where the loop's phase comes round). */
    float polarity = 1.0f;
    float coefficientsA[maxSections] = {};
    float coefficientsB[maxSections] = {};
};

/** The setting of a waveshaper stage: level, and the amount split into a sign and a magnitude. */
struct Waveshaper
{
    void setAmount(float newLevel, float amount) noexcept
    {
        level = newLevel;
        direction = amount < 0.0f ? -1.0f : 1.0f;
        magnitude = amount < 0.0f ? -amount : amount;
    }

    float direction = 1.0f; ///< +1 or -1
    float magnitude = 0.0f;
    float level = 0.0f;
};

/** A fixed filter state of sixteen values and a position. */
struct FilterState
{
    void reset() noexcept;

    float values[16] = {};
    std::int32_t position = 0;
};

/** A ring of 32 residual values and its position (the super-analog oscillator bank's reset
    begins by clearing it). */
struct ResidualRing
{
    float values[32] = {};
    std::int32_t position = 0;
};
void clearResidualRing(ResidualRing& ring) noexcept;

/** A filter stage of nine values (fields 1..9 as values[0..8]) of the vintage filter effect and
    a synth engine; the owner's processing writes fields 1 and 5. */
struct LadderFilter
{
    /** Field 2 = 0.155, field 6 = 0.6092, fields 3, 4, 7, 8, 9 = 0; fields 1 and 5 stay. */
    void init() noexcept;

    float values[9] = {};
};
} // namespace Olvex::J5M
