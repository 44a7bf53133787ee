#pragma once

#include <cstddef>
#include <cstdint>

namespace Olvex::J5M
{
/** Size of the text buffers hosts pass to the text operations (the effect adapter's buffers). */
inline constexpr std::size_t parameterTextCapacity = 72;

/** A shared value type: maps a parameter's normalised value (0..1) to the plain value the DSP
    computes with, to the text a user sees, and typed text back. One instance serves every row
    that points to it and holds no per-node state; operations are pure and may run on any
    thread (setFlag and setCurvature are not used while nodes run).

    Text operations write at most capacity - 1 characters and a terminator (longer texts are
    cut); numbers are written and read with '.' whatever the process locale. Parse operations
    never fail: text that holds no number leaves the current value or the type's fallback. */
class xvParameterType
{
public:
    /** Kind ids by which hosts recognise a type without knowing its class. */
    enum Kind : std::int32_t
    {
        kindBase = 0,
        kindFloat = 1,
        kindSquared = 2,
        kindBiSquared = 3,
        kindPower = 4,
        kindPot = 5,
        kindDecibel = 6,
        kindCutBoost = 7,
        kindExp = 8,
        kindSec = 9,
        kindInt = 10,
        kindPercent = 11,
        kindBiPercent = 12,
        kindPan = 13,
        kindOnOff = 14, ///< hosts show it as a toggle
        kindOff123 = 15,
        kindNote = 16,
        kindString = 17
    };

    /** format: printf-style format of the value text, or null; unit: unit text or null (neither
        is owned). offset and steps: the index range of a stepped type, 0 for continuous ones. */
    xvParameterType(const char* format, const char* unit, std::int32_t indexOffset = 0, std::int32_t stepCount = 0) noexcept;
    virtual ~xvParameterType() = default;

    xvParameterType(const xvParameterType&) = delete;
    xvParameterType& operator=(const xvParameterType&) = delete;

    virtual void getValueText(char* out, std::size_t capacity, float normalised) const noexcept = 0;
    /** The unit text (empty when there is none). */
    virtual void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept;
    /** Value text; when it is not empty, a blank and the unit text follow (also an empty unit,
        so a unitless value ends in a blank). */
    virtual void getDisplayText(char* out, std::size_t capacity, float normalised) const noexcept;
    /** offset + min(steps, (int)(steps x n + 0.5)), computed in double. */
    [[nodiscard]] virtual std::int32_t normalisedToIndex(float normalised) const noexcept;
    /** 0 at or below the offset, 1 at or above offset + steps, else (i - offset) / steps. */
    [[nodiscard]] virtual float indexToNormalised(std::int32_t index) const noexcept;
    /** The normalised value of typed text; the base keeps current. */
    [[nodiscard]] virtual float textToNormalised(const char* text, float current) const noexcept;
    /** The plain value; the base gives the index as a float. Audio thread: allocates nothing. */
    [[nodiscard]] virtual float normalisedToValue(float normalised) const noexcept;
    /** n moved by direction steps of 0.05 (mode 2) or 0.005, limited to 0..1. */
    [[nodiscard]] virtual float nudge(int direction, int mode, float normalised) const noexcept;
    [[nodiscard]] virtual std::int32_t getNumSteps() const noexcept { return numSteps; }
    [[nodiscard]] virtual std::int32_t getIndexOffset() const noexcept { return indexOffset; }
    /** The item texts of a list type (count set to their number); null and 0 otherwise. */
    [[nodiscard]] virtual const char* const* getItems(int* count) const noexcept;
    [[nodiscard]] virtual std::uint8_t getFlag() const noexcept { return flag; }
    virtual void setFlag(std::uint8_t value) noexcept { flag = value; }
    /** 0 for every type, so hosts treat every parameter as unipolar. */
    [[nodiscard]] virtual float getNormalisedMin() const noexcept { return 0.0f; }
    [[nodiscard]] virtual float getNormalisedMax() const noexcept { return 1.0f; }
    [[nodiscard]] virtual const char* getFormat() const noexcept { return format; }
    [[nodiscard]] virtual const char* getUnit() const noexcept { return unit; }
    [[nodiscard]] virtual std::int32_t getKind() const noexcept { return kindBase; }

protected:
    /** Prints one number with format, removing the sign of a zero when signFix is set. */
    static void printNumber(char* out, std::size_t capacity, const char* format, double value, bool signFix) noexcept;

    const char* format;
    const char* unit;
    std::int32_t indexOffset;
    std::int32_t numSteps;
    std::uint8_t flag = 1;
};

// Continuous types ----

/** Linear plain range min..max; text printf(format, plain) (sign of zero removed when min < 0). */
class xvParameterTypeFloat : public xvParameterType
{
public:
    xvParameterTypeFloat(const char* format, const char* unit, float min, float max) noexcept;

    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindFloat; }

    /** (v - min) / (max - min). */
    [[nodiscard]] float valueToNormalised(float plain) const noexcept;
    [[nodiscard]] float getMin() const noexcept { return min; }
    [[nodiscard]] float getMax() const noexcept { return max; }

protected:
    /** Scans "%f" (the current plain value when nothing is read), limits it to min..max and maps
        it linearly; 0 when min = max. */
    [[nodiscard]] float parseLinear(const char* text, float current) const noexcept;

    float min;
    float max;
};

class xvParameterTypePercent : public xvParameterTypeFloat
{
public:
    using xvParameterTypeFloat::xvParameterTypeFloat;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindPercent; }
};

class xvParameterTypeBiPercent : public xvParameterTypeFloat
{
public:
    using xvParameterTypeFloat::xvParameterTypeFloat;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindBiPercent; }
};

class xvParameterTypeCutBoost : public xvParameterTypeFloat
{
public:
    using xvParameterTypeFloat::xvParameterTypeFloat;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindCutBoost; }
};

/** min + (max - min) x n^2. */
class xvParameterTypeSquared : public xvParameterTypeFloat
{
public:
    using xvParameterTypeFloat::xvParameterTypeFloat;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindSquared; }
    [[nodiscard]] float valueToNormalised(float plain) const noexcept;
};

/** Bipolar square law: with b = 2n - 1, b^2 x max, negative when b < 0. */
class xvParameterTypeBiSquared : public xvParameterTypeFloat
{
public:
    using xvParameterTypeFloat::xvParameterTypeFloat;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindBiSquared; }
};

/** min + (max - min) x n^p. */
class xvParameterTypePower : public xvParameterTypeFloat
{
public:
    xvParameterTypePower(const char* format, const char* unit, float min, float max, float exponent) noexcept;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindPower; }

private:
    float exponent;
};

/** base^(int)(min + (max - min) x n): a power of the base, min and max being exponents. */
class xvParameterTypePot : public xvParameterTypeFloat
{
public:
    xvParameterTypePot(int base, float minExponent, float maxExponent, const char* unit, const char* format) noexcept;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindPot; }
    [[nodiscard]] float valueToNormalised(float plain) const noexcept;

private:
    std::int32_t base;
    float logBase;
};

/** Level in dB: max + 20 log10(n^2), -200 below n = 1e-20; max is the top level, min the floor
    below which the floor text shows. */
class xvParameterTypedB : public xvParameterTypeFloat
{
public:
    /** flag: 0 for the instances built as constant data. */
    xvParameterTypedB(const char* format, const char* unit, float min, float max, const char* floorText = "-Inf",
                      std::uint8_t flag = 1) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindDecibel; }
    [[nodiscard]] float valueToNormalised(float plain) const noexcept;

private:
    const char* floorText;
};

/** Exponential range min x exp(n ln(max/min)) (min and max above 0). Without a format the text
    scales by thousands and the unit gets a prefix (20.0 Hz .. 999 Hz, 1.00 kHz ..); the parser
    reads prefixes (1k, 2k5) and guesses the unit of a bare number (5 in 20..20000 Hz is 5 kHz). */
class xvParameterTypeExp : public xvParameterTypeFloat
{
public:
    xvParameterTypeExp(const char* unit, const char* format, float min, float max) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindExp; }
    [[nodiscard]] float valueToNormalised(float plain) const noexcept;

private:
    float logRatio;
};

/** min + k (exp(g n) - 1) + lin n with k = (max - min)/(exp(g) - 1) (lin 0) for a curvature g,
    or the straight line (k 0, lin = max - min) for g = 0. */
class xvParameterTypeVariableExp : public xvParameterTypeFloat
{
public:
    xvParameterTypeVariableExp(const char* unit, const char* format, float min, float max, float curvature) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindExp; }
    /** Recomputes k and lin for a new curvature; changes every row using this instance. */
    void setCurvature(float curvature) noexcept;

protected:
    /** The parse result before the power of VariableExpPower, not limited. */
    void parseCurve(const char* text, float& result, bool& logarithmic) const noexcept;

    float k = 0.0f;
    float lin = 0.0f;
    float curvature = 0.0f;
};

/** VariableExp of n^p: min + k (exp(g n^p) - 1) + lin n. */
class xvParameterTypeVariableExpPower : public xvParameterTypeVariableExp
{
public:
    xvParameterTypeVariableExpPower(const char* unit, const char* format, float min, float max, float curvature, float power) noexcept;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;

private:
    float power;
    float inversePower;
};

/** Times in seconds. With min > 0 exponential from min to max; with min <= 0 linear up to
    max/1000 at n = 0.02 and exponential above, reaching max at n = 1. Text in ms below 1 s. */
class xvParameterTypeSec : public xvParameterTypeFloat
{
public:
    xvParameterTypeSec(float min, float max) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindSec; }

private:
    float logRatio;
    float linearSlope;
};

/** Pan position 0..max (200 or 128), shown as "L 50", "<C>", "R 100" with the letters of the
    format text ("LCR"). */
class xvParameterTypePan : public xvParameterTypeFloat
{
public:
    xvParameterTypePan(const char* format = "LCR", const char* unit = nullptr, float min = 0.0f, float max = 200.0f) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return kindPan; }
};

/** Filter quality: plain 0.5..10 linear, text 1 / (2 - 1.9 n) with two decimals. */
class xvParameterTypeQ : public xvParameterTypeFloat
{
public:
    xvParameterTypeQ() noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
};

/** Balance of two named styles (0..100): "A:100% B:40%". */
class xvParameterTypeStyleMix : public xvParameterTypeFloat
{
public:
    xvParameterTypeStyleMix(const char* firstName, const char* secondName) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;

private:
    const char* firstName;
    const char* secondName;
};

/** LFO fade 0..1: fade-in time above the centre, fade-out time below, "No Fade" around it. */
class xvParameterTypeGlowvaneLFOFade : public xvParameterTypeFloat
{
public:
    xvParameterTypeGlowvaneLFOFade() noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
};

/** LFO rate factor: with the mode set 2^(5 (2n - 1)) shown in percent; otherwise a ratio of
    1, 1.5, 2, 3 .. 32 ("1 / 4", "3 / 1"). */
class xvParameterTypeLFORateMod : public xvParameterTypeFloat
{
public:
    explicit xvParameterTypeLFORateMod(bool mode) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;

private:
    [[nodiscard]] int ratioIndex(float normalised) const noexcept;
    bool mode;
};

/** A continuous type whose normalisedToValue reads a 101-point table (plus a guard entry) filled
    from T's exact mapping when built, so parameter updates need no exp or log10. Normalised
    values outside 0..1 are limited to it. Text, parse and kind are T's. */
template <class T>
class xvParameterInterpolated : public T
{
public:
    static constexpr int tablePoints = 101;

    template <class... Args>
    explicit xvParameterInterpolated(Args&&... args) noexcept : T(static_cast<Args&&>(args)...)
    {
        for (int i = 0; i < tablePoints; ++i)
            table[i] = T::normalisedToValue(static_cast<float>(i) * 0.01f);
        table[tablePoints] = table[tablePoints - 1];
    }

    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override
    {
        float x = normalised * 100.0f;
        x = x > 0.0f ? (x < 100.0f ? x : 100.0f) : 0.0f; // also maps NaN to 0
        const int i = static_cast<int>(x);
        return table[i] + (table[i + 1] - table[i]) * (x - static_cast<float>(i));
    }

    /** The exact mapping of T, for comparison. */
    [[nodiscard]] float exactValue(float normalised) const noexcept { return T::normalisedToValue(normalised); }
    [[nodiscard]] float tableEntry(int i) const noexcept { return table[i]; }

private:
    float table[tablePoints + 1];
};
} // namespace Olvex::J5M
