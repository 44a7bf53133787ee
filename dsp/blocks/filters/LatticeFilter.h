#pragma once

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** A multichannel lattice filter driven by reflection coefficients, and the Levinson-Durbin
    recursion that makes such coefficients from a signal or its autocorrelation.

    The filter does not own its coefficients or its gain, only its state: configure points it at
    the owner's values. It allocates only in configure when the order or channel count changes,
    so reconfiguring every block with new values costs nothing; synthesize and analyse run on
    the audio thread. */
class LatticeFilter
{
public:
    static constexpr std::int64_t maxPredictionOrder = 127; ///< of the recursion, on arrays of 128
    static constexpr std::int64_t maxOrder = 1024;          ///< lattice stages a filter accepts
    static constexpr std::int64_t maxChannels = 64;
    /** Synthesis reads reflection coefficients inside +-this, so a bad table cannot make the
        all-pole lattice unstable (the recursion always gives |k| < 1). */
    static constexpr float maxReflection = 0.9999f;

    LatticeFilter() noexcept = default;
    LatticeFilter(LatticeFilter&&) noexcept = default;
    LatticeFilter& operator=(LatticeFilter&&) noexcept = default;

    /** One channel, order 0, no coefficients, gain or state. */
    void init() noexcept;
    /** Points at order coefficients and a gain (null: 1) for channels channels (1..64; order
        0..1024). The state stays when order and channel count are unchanged; otherwise it is
        made anew and zeroed. Main or audio thread; allocates only on a change of shape. */
    void configure(const float* coefficients, std::int64_t order, const float* gain, std::int64_t channels);
    /** Zeroes the channel rows. */
    void clear() noexcept;

    /** All-pole lattice over frames samples in place, taking every stride-th float; with several
        channels successive samples belong to successive channels, continuing across calls. */
    void synthesize(float* samples, std::int64_t frames, std::int64_t stride) noexcept;
    /** Whitening (all-zero) lattice, same layout. */
    void analyse(float* samples, std::int64_t frames, std::int64_t stride) noexcept;

    /** Autocorrelation of signal[0..length) up to lag order, then the recursion: writes order
        (at most 127) reflection coefficients and answers the residual gain (0 for a silent or
        degenerate frame). */
    static float computeReflectionCoefficients(float* out, std::int64_t order, const float* signal, std::int64_t length) noexcept;
    /** The recursion on r[0..order]. */
    static float reflectionFromAutocorrelation(float* out, std::int64_t order, const float* r) noexcept;

    [[nodiscard]] std::int64_t getOrder() const noexcept { return order; }
    [[nodiscard]] std::int64_t getChannels() const noexcept { return channels; }
    [[nodiscard]] std::int64_t getCurrentChannel() const noexcept { return currentChannel; }
    /** Row of a channel (order + 1 delayed backward errors), or null before configure. */
    [[nodiscard]] const float* channelRow(std::int64_t channel) const noexcept;

private:
    float* nextRow() noexcept;

    std::int64_t channels = 1;
    std::int64_t currentChannel = 0;
    std::int64_t order = 0;
    const float* gain = nullptr;
    const float* coefficients = nullptr;
    std::unique_ptr<float[]> state; ///< channels rows of order + 1, then the two work rows
    float* forward = nullptr;
    float* backward = nullptr;
};
} // namespace Olvex::J5M
