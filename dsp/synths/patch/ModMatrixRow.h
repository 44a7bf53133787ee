#pragma once

#include "dsp/core/xvParameterType.h"

#include <cstdint>

namespace Olvex::J5M
{
class xvParameterTypeString;
class xvParameterTypeInt;

/** One compiled matrix entry, written by its owner at a compile and run once per control tick.
    A null operation is the plain route, which the owner evaluates inline as
    D += (m x a + b) x s. */
struct ModRoute
{
    using Operation = void (*)(ModRoute&) noexcept;

    Operation operation = nullptr;
    const float* source = nullptr;     ///< s
    const float* modifier = &a;        ///< m; a route without a modifier reads its own a, which then holds 0
    float a = 0.0f;
    float b = 0.0f;                    ///< the depth as the owner passed it
    float* destination = nullptr;      ///< the accumulator D
    float c = 0.0f;                    ///< state or third parameter
    float d = 0.0f;                    ///< state or fourth parameter
    float e = 0.0f;                    ///< base level of the scaling forms

    ModRoute() noexcept = default;
    ModRoute(const ModRoute& other) noexcept { *this = other; }
    /** Copies the fields; a modifier that pointed at the other's own a points at this one's. */
    ModRoute& operator=(const ModRoute& other) noexcept;

    /** Runs the operation, or the plain route when there is none. */
    void run() noexcept
    {
        if (operation)
            operation(*this);
        else
            *destination += (*modifier * a + b) * *source;
    }
};

/** The modulation matrix of the classic synth base: sixteen entries, each routing a source,
    optionally shaped by a modifier (a second source that scales it, or one of eighteen
    operations), to a destination with a depth. It stores and describes the entries; owners
    compile each into a ModRoute with compileRoute. Parameters are numbered 5 x entry + field
    (source, modifier, amount, destination, depth). */
class ModMatrixRow
{
public:
    static constexpr int entryCount = 16;
    static constexpr int parameterCount = 5 * entryCount;
    static constexpr int sourceCount = 33;
    static constexpr int modifierCount = 51;
    static constexpr int destinationCount = 19;
    static constexpr int firstOperation = 33; ///< modifier indices from here are operations

    enum Source : std::int32_t
    {
        srcNone = 0, srcLfo1, srcLfo2, srcLfo3, srcLfo4, srcFiltEnv, srcAmpEnv, srcPitchBend, srcAftertouch, srcPolyPress,
        srcModWheel, srcBreath, srcWheel3, srcFoot, srcSustain, srcSoftPedal, srcKnob1, srcKnob2, srcKnob3, srcKnob4,
        srcKnob5, srcKnob6, srcBusA, srcBusB, srcGate, srcLegato, srcVel, srcOffVel, srcKey, srcPitch, srcConstant,
        srcAlternate, srcRandom
    };
    enum Operation : std::int32_t
    {
        opSwitch = 33, opOffset, opScale, opClipPlus, opClipMinus, opDrive, opWrap, opXFade, opCurve, opExp, opQuantize,
        opSampleHold, opDrift, opFadeIn, opFadeOut, opLag, opSmooth, opPeakHold
    };
    enum Destination : std::int32_t
    {
        dstNone = 0, dstDelay, dstPitch, dstCutoff, dstReso, dstAmp, dstPan, dstFiltAttack, dstFiltHold, dstFiltDecay,
        dstFiltRelease, dstAmpAttack, dstAmpHold, dstAmpDecay, dstAmpRelease, dstLfo3Rate, dstLfo4Rate, dstBusA, dstBusB
    };

    struct Entry
    {
        std::int32_t source = 0;
        std::int32_t modifier = 0;
        float amount = 0.5f;
        std::int32_t destination = 0;
        float shapedDepth = 0.0f;
        std::int32_t code = 0;
        float depth = 0.5f;
    };

    /** Exponential seconds 0.01..100 that shows "inf" (and no unit) from n = 0.99 on. */
    class xvParameterTypeExpInf : public xvParameterTypeExp
    {
    public:
        xvParameterTypeExpInf() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    /** Builds the shared lists and value types (they allocate once), so the audio thread never
        builds them. */
    ModMatrixRow() noexcept;
    void reset() noexcept;

    /** index = 5 x entry + field (0..79; others are ignored); listIndex is the item of the
        parameter's list (limited to the list), x the normalised value. Raises the counter. */
    void setParameter(int index, int listIndex, float x) noexcept;
    /** The value type of a matrix parameter; null outside 0..79. */
    [[nodiscard]] const xvParameterType* getParameterType(int index) const noexcept;

    [[nodiscard]] const Entry& entry(int k) const noexcept { return entries[k]; }
    [[nodiscard]] std::int32_t getActiveCount() const noexcept { return activeCount; }
    [[nodiscard]] std::int32_t getChangeCounter() const noexcept { return changeCounter; }
    /** Raises the counter without a change (the owner's routing inputs were replaced). */
    void touch() noexcept { ++changeCounter; }
    /** Destinations an owner offers beyond the matrix's own 19 (an engine's extra targets):
        indices up to count - 1 are kept instead of being limited to the last built-in one. */
    void setDestinationCount(int count) noexcept { destinationLimit = count > destinationCount ? count : destinationCount; }

    /** Fills route for a combination code with amount r and shaped depth b. modifier: the value
        of the modifier source, or null. A route that already runs the same operation keeps its
        running state (c, d), so a new amount does not restart a fade or a hold. */
    static void compileRoute(ModRoute& route, const float* source, const float* modifier, float* destination, int code,
                             float r, float b) noexcept;

    // Process-wide control rate and the time coefficients ----

    /** Ticks per second of the matrix (initially 1378.125, 44100 / 32). */
    static void setControlRate(float ticksPerSecond) noexcept;
    [[nodiscard]] static float getControlRate() noexcept;
    /** 0 above n = 0.99 (held forever); otherwise exp(-9.21034 n + g): a 10 ms time constant at
        n = 0, ten times longer per 0.25. */
    [[nodiscard]] static float lagCoefficient(float n) noexcept;
    /** As lagCoefficient with n = 2n - 0.25 below 0.25, reaching down to about 1 ms. */
    [[nodiscard]] static float slewCoefficient(float n) noexcept;

    // Depth curves ----
    /** 2.7725887 x (x - 0.5) |x - 0.5|: about one octave up or down in natural-log units. */
    [[nodiscard]] static float pitchDepth(float x) noexcept;
    /** 3.80045 (e + sign(e) e^4), e = 2x - 1. */
    [[nodiscard]] static float cutoffDepth(float x) noexcept;
    [[nodiscard]] static float bipolarDepth(float x) noexcept { return 2.0f * x - 1.0f; }

    /** 1 bipolar, 2 centred, 0 unipolar, per source index. */
    [[nodiscard]] static int polarityOf(int source) noexcept;

    // Lists and value types ----
    [[nodiscard]] static const xvParameterTypeString& sourceList() noexcept;
    [[nodiscard]] static const xvParameterTypeString& modifierList() noexcept;
    [[nodiscard]] static const xvParameterTypeString& destinationList() noexcept;
    [[nodiscard]] static const xvParameterTypeString& crossFadeList() noexcept;
    [[nodiscard]] static const xvParameterTypeExpInf& timeType() noexcept;
    [[nodiscard]] static const xvParameterType& bipolarPercentType() noexcept;
    [[nodiscard]] static const xvParameterType& semitoneType() noexcept;
    [[nodiscard]] static const xvParameterType& scaleType() noexcept;
    [[nodiscard]] static const xvParameterTypeInt& stepsType() noexcept;

private:
    void reshapeDepth(Entry& e) noexcept;
    void recode(Entry& e) noexcept;

    Entry entries[entryCount];
    std::int32_t activeCount = 0;
    std::int32_t changeCounter = 0;
    std::int32_t destinationLimit = destinationCount;
};

/** The route operations in their adding (D += v) and scaling (D = max0(v) x D) forms. */
namespace ModRouteOps
{
/** The adding and scaling form of an operation code 33..50; null pair outside. */
struct Pair
{
    ModRoute::Operation adding;
    ModRoute::Operation scaling;
};
[[nodiscard]] Pair forOperation(int op) noexcept;
void amplitudeBlend(ModRoute& r) noexcept;
void amplitudeBlendOneSided(ModRoute& r) noexcept;
void amplitudeTilt(ModRoute& r) noexcept;
void amplitudeCurve(ModRoute& r) noexcept;
} // namespace ModRouteOps
} // namespace Olvex::J5M
