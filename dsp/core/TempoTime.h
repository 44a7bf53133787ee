#pragma once

namespace Olvex::J5M
{
/** Beats per second at `tempo` beats per minute: tempo / 60. */
[[nodiscard]] constexpr double beatsPerSecondOfTempo(double tempo) noexcept
{
    return tempo / 60.0;
}

/** The length of a beat in seconds at `tempo` beats per minute: 60 / tempo. */
[[nodiscard]] constexpr double secondsPerBeatOfTempo(double tempo) noexcept
{
    return 60.0 / tempo;
}

/** Beats per frame (or per call) at `tempo` beats per minute and `rate` frames per second:
    tempo / (rate × 60). A tempo scaled before the division (speed × tempo / (rate × 60))
    rounds apart and keeps its own expression. */
[[nodiscard]] constexpr double beatsPerFrameOfTempo(double tempo, double rate) noexcept
{
    return tempo / (rate * 60.0);
}

/** Frames per beat: rate × 60 / tempo, divided once (the reciprocal of beatsPerFrameOfTempo
    rounds apart). */
[[nodiscard]] constexpr double framesPerBeatOfTempo(double tempo, double rate) noexcept
{
    return rate * 60.0 / tempo;
}
} // namespace Olvex::J5M
