#pragma once

#include "dsp/core/xvParameterType.h"

#include <cstdint>

namespace Olvex::J5M
{
class xvParameterTypeString;
class xvParameterTypeLfoRate;
struct xvStreamInfo;

/** The modulator's waveform as stored and saved: an 8-byte header and room for 33 breakpoints.
    A saved shape is the header and its first count points (8 + 8 count bytes). Points beyond
    count keep x = 1. */
struct ModulatorShape
{
    static constexpr int maxPoints = 33;

    struct Point
    {
        float x = 1.0f; ///< phase 0..1, non-decreasing
        float y = 0.0f; ///< value -1..1
    };

    std::uint8_t version = 1;
    std::uint8_t byteOrder = 0;    ///< 0: native floats; otherwise each float is byte-swapped on reading
    std::uint8_t capacity = 33;    ///< carried unchanged
    std::int8_t count = 4;
    std::int8_t loopStart = 0;
    std::int8_t loopEnd = 3;
    std::int8_t startSteps = 0;    ///< random-start quantisation in step mode, when above 1
    std::int8_t reserved = 0;
    Point points[maxPoints];

    /** The triangle that loops over the whole period. */
    [[nodiscard]] static ModulatorShape makeDefault() noexcept;
};
static_assert(sizeof(ModulatorShape) == 8 + 8 * ModulatorShape::maxPoints, "the shape is a stored format");

/** One item of the preset list: the mode (0 ramp, 1 step), a second value (0 in every preset),
    a random-depth setting, and the shape. */
struct ModulatorPreset
{
    float mode = 0.0f;
    float second = 0.0f;
    float randomDepth = 0.0f;
    ModulatorShape shape;
};
static_assert(sizeof(ModulatorPreset) == 284, "a preset record is 284 bytes");

/** The parameter set of one drawable modulator (an LFO whose waveform is a list of breakpoints):
    shape, on/off, ramp or step mode, free or synced rate, key trigger, delay, fade-in and
    randomisation, and the running phases that every voice shares. Changed by its owner between
    blocks, read by the voices' StepModulators while rendering. */
class ModulatorParams
{
public:
    enum Trigger : std::int32_t
    {
        triggerOff = 0,
        triggerFirst = 1,
        triggerOn = 2
    };
    static constexpr int presetCount = 12;
    static constexpr int divisionCount = 16;
    /** Cycles per beat of the sync divisions, in list order. */
    static const double cyclesPerBeatTable[divisionCount];

    ModulatorParams() noexcept;
    virtual ~ModulatorParams() = default;

    /** Stores the control rate (ticks per second, above 0) and the stream information (not
        owned); resets the free phase. */
    void setRate(const xvStreamInfo* info, float controlRate) noexcept;
    /** On a tempo change (mask 0x20) with sync on, recomputes the rate from the tempo. */
    void tempoChanged(int mask) noexcept;
    /** Once per block: the beat phase from the song position, the free phase by the last block. */
    void advanceBlock(int frames, double songPosition) noexcept;
    /** Indices 0..9 (on, mode, sync, rate, key trigger, delay, fade, random rate, random depth,
        random start), n normalised 0..1; every call raises the change counter. */
    void setParameter(int index, float n) noexcept;
    /** The sync division list with sync on, else the Hz type. */
    [[nodiscard]] const xvParameterType* getRateType() const noexcept;
    /** Loads a stored shape. One that is shorter than 24 bytes, of another version, or invalid
        (more than 33 or fewer than 2 points, shorter than its points, loop points outside
        0..count-1, phases not finite or not rising within 0..1, values not finite) gives the
        default shape. The change counter grows in every case. */
    void setShape(const std::uint8_t* data, std::int64_t length) noexcept;
    /** The synth base's spelling of setShape and getShape (its hidden LFO data rows). */
    bool setData(const void* data, std::int64_t length) noexcept
    {
        setShape(static_cast<const std::uint8_t*>(data), length);
        return true;
    }
    [[nodiscard]] const void* getData(std::int64_t* length) const noexcept { return getShape(length); }
    /** The shape in place (floats in native order); length = 8 + 8 count. */
    [[nodiscard]] const std::uint8_t* getShape(std::int64_t* length) const noexcept;
    [[nodiscard]] const ModulatorShape& shapeData() const noexcept { return shape; }
    /** The phase a new voice starts from; resets the free phase for "1st" with firstNote. */
    [[nodiscard]] double initialPhase(bool firstNote) noexcept;
    /** index 0..11 of the preset list; null outside. */
    [[nodiscard]] static const ModulatorPreset* getPreset(int index) noexcept;
    /** The first point of the segment holding phase x. */
    [[nodiscard]] int segmentAt(float x) const noexcept;
    /** The shape's value at phase x (held in step mode, interpolated in ramp mode). */
    [[nodiscard]] float valueAt(float x) const noexcept;
    /** The slope of the segment from point (0 for a segment without width). */
    [[nodiscard]] float slopeAt(int point) const noexcept;

    // Value types ----
    [[nodiscard]] static const xvParameterTypeString& modeType() noexcept;       ///< "Ramp|Step"
    [[nodiscard]] static const xvParameterType& rateHzType() noexcept;            ///< "Hz", 0.01..20
    [[nodiscard]] static const xvParameterTypeString& divisionType() noexcept;   ///< "8/4" .. "16"
    [[nodiscard]] static const xvParameterType& secondsType() noexcept;           ///< "s", 0..10
    [[nodiscard]] static const xvParameterTypeString& triggerType() noexcept;    ///< "Off|1st|On"
    [[nodiscard]] static const xvParameterTypeString& presetType() noexcept;     ///< "Sine" .. "Envelope"

    // Settings, read by the voices ----
    std::int32_t changeCounter = 1;
    float ticksPerSample = 1.0f / 32.0f;
    float controlRate = 44100.0f / 32.0f;
    float inverseControlRate = 32.0f / 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    ModulatorShape shape;
    bool on = false;
    bool stepMode = false;
    bool sync = false;
    float rate = 0.5f;
    float delay = 0.0f;            ///< ticks
    float fadeIncrement = 1.0f;    ///< level per tick during the fade-in
    float randomRate = 0.0f;       ///< 1.1513 n^2 (ln 10 / 2)
    float randomDepth = 0.0f;      ///< 2n
    float randomStart = 0.0f;      ///< n
    std::int32_t triggerMode = triggerOff;
    const xvStreamInfo* streamInfo = nullptr;
    double freePhase = 0.0;
    double pendingIncrement = 0.0;
    double cyclesPerTick = 0.0;
    double cyclesPerSample = 0.0;
    double beatPhase = 0.0;
    double cyclesPerBeat = 0.25;

private:
    void recomputeRate() noexcept;
    [[nodiscard]] double tempo() const noexcept;
};
} // namespace Olvex::J5M
