#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The control-rate modulation arithmetic of a ModernAnalogV2 voice: the route apply table, the
    controlled route depth, route groups and activity, matrix evaluation over the voice's value
    slots, the glide curves and the slope and spike envelopes. The synth reaches these as
    ModernAnalogV2::applyRoute etc. by deriving from this struct. */
struct ModernAnalogV2Modulation
{
    static constexpr int routeCount = 40;
    static constexpr int sourceCount = 33;
    static constexpr int controlSourceCount = 18;
    static constexpr int destinationCount = 69;
    static constexpr int firstControlSlot = sourceCount;                        ///< 33
    static constexpr int firstDestinationSlot = sourceCount + controlSourceCount; ///< 51
    static constexpr int slotCount = firstDestinationSlot + destinationCount;    ///< 120

    /** One matrix route as the engine derives it from its rows. */
    struct Route
    {
        bool on = false;
        std::int32_t source = 0;        ///< 0..32, 0 None
        float depth = 0.0f;             ///< D = sign(d) |d|^2.5, d = 2v - 1
        std::int32_t destination = 0;   ///< 0..68, 0 None
        std::int32_t controlSource = 0; ///< 0..17, 0 None
        float controlAmount = 0.0f;     ///< E = 2v - 1
        std::int32_t controlClass = 0;  ///< 2 macros, 1 bipolar modulators, 0 others
        std::int32_t routeClass = 0;    ///< 0..9
    };

    /** Which routes run: active flags and the highest active index (-1: none). */
    struct ActiveRoutes
    {
        bool active[routeCount] = {};
        int highest = -1;
    };

    /** The new destination value for route class c, current value x, effective depth d and
        source value s. */
    [[nodiscard]] static float applyRoute(int routeClass, float x, float d, float s) noexcept;
    /** Effective depth from depth D, control value w, control amount E and control class; a
        route without control source passes hasControl false and gets D. */
    [[nodiscard]] static float routeDepth(float D, float w, float E, int controlClass, bool hasControl = true) noexcept;
    /** Group 0..5 of route 0..39 (0-4, 5-9, 10-19, 20-24, 25-29, 30-39). */
    [[nodiscard]] static int routeGroup(int route) noexcept;
    /** Active: source and destination not None, on, and its group switch set. */
    static void refreshActiveRoutes(const Route* routes, const bool groupSwitches[6], ActiveRoutes& out) noexcept;
    /** Runs the active routes in index order over the slots (0..32 sources, 33..50 control
        sources, 51..119 destinations); later routes see earlier results. */
    static void evaluateRoutes(const Route* routes, const ActiveRoutes& active, float* slots) noexcept;

    enum GlideCurve : std::int32_t { log = 0, logPlus, lin, exp, sCurve, sCurvePlus };
    /** Shaped glide position for a = elapsed / duration (1 when a > 1 or no duration). */
    [[nodiscard]] static float glidePosition(float elapsed, float duration, int curve, bool seqLegato) noexcept;
    /** start + (target - start) x the shaped position. */
    [[nodiscard]] static float glide(float start, float target, float elapsed, float duration, int curve,
                                     bool seqLegato) noexcept
    {
        return start + (target - start) * glidePosition(elapsed, duration, curve, seqLegato);
    }

    /** "Slope Env": attack from initLevel to 0 over A ticks, then an exponential slope 1, and
        slope 2 after release. One tick per control tick. */
    struct SlopeEnvelope
    {
        float initLevel = 0.0f, attack = 1.0f, time1 = 30000.0f, time2 = 10000.0f;
        bool falling1 = false, falling2 = false;
        int stage = 0; ///< 0 attack, 1 slope 1, 2 slope 2
        float phase = 0.0f, start = 0.0f, output = 0.0f;

        void begin() noexcept { stage = 0, phase = 0.0f, output = initLevel; }
        void release() noexcept { stage = 2, phase = 0.0f, start = output; }
        float tick() noexcept;
    };

    /** "Spike Env": 1 - elapsed / time, at least 0 (elapsed in ms or oscillator periods). */
    [[nodiscard]] static float spike(float elapsed, float time) noexcept
    {
        const float v = time > 0.0f ? 1.0f - elapsed / time : 0.0f;
        return v > 0.0f ? v : 0.0f;
    }
};
} // namespace Olvex::J5M
