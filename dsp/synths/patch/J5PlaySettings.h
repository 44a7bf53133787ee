#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The settings block a patch keeps up to date from its own parameters and hands every part
    ('J5ps', 116 bytes, all fields 32-bit in native order). The classic synth base reads the
    knobs, the glide-time scale, the mono and glide overrides, the two LFO routing entries and
    the pan offset; it keeps its own copy, taken when the block is handed over. */
struct J5PlaySettings
{
    float knobs[6] = {};                 ///< smart knobs 1-6, 0..1
    std::int32_t knobChangeCount = 0;    ///< raised on every knob change
    std::int32_t keyswitch = -1;         ///< current keyswitch, -1 none
    float partSends = 1.0f;
    float partOutputs = 1.0f;
    std::uint8_t oneShot = 0;
    std::uint8_t reserved[3] = {};
    float levelGain = 1.0f;
    float globalVolume = 1.0f;
    float glideTimeScale = 1.0f;         ///< multiplies the synth's glide time
    std::int32_t monoOverride = 0;       ///< 0 none, 1 force poly, 2 force mono
    std::int32_t glideModeOverride = 0;  ///< 0 none, else glide mode + 1
    /** LFO 1 and LFO 2 routing entries: source, modifier, destination and mode (the matrix's
        indices and combination code). Destination 0 routes nowhere. */
    std::int32_t routingA[4] = {1, 10, 0, 0};
    std::int32_t routingB[4] = {2, 8, 0, 0};
    float amountA = 0.5f;
    float depthA = 0.0f;
    float amountB = 0.5f;
    float depthB = 0.0f;
    float panOffset = 0.0f;              ///< added to the synth's pan
};
static_assert(sizeof(J5PlaySettings) == 116, "the settings block is a fixed 116-byte record");
} // namespace Olvex::J5M
