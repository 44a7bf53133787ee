#pragma once

#include "dsp/synths/MiniCloneOscillatorBank.h"

#include <cstdint>
#include <string>

namespace Tolvane
{
class TuningScale;
}

/** Everything of the Quillo oscillator that needs no module base: its descriptor constants, the
    texts and mappings of its own parameters (11-34), the per-voice lane state with its render, and
    the display waveform of one lane. The module and its voice fill these from their parameter
    values and pitch; four lanes of the MiniClone bank are summed into one mono signal. */
namespace Znt::Osc::Quillo
{
/** Descriptor of the module type. */
inline constexpr const char* typeId = "@QuilloOsc";
inline constexpr const char* displayName = "Quillo Osc";
inline constexpr const char* categoryPath = "";
inline constexpr std::uint64_t pluginFlags = 10;
inline constexpr int panelVersion = 0;
inline constexpr float pluginWeight = 0.25f;

inline constexpr int numLanes = Olvex::J5M::MiniCloneOscillatorBank::numLanes;
/** One display provider per lane. */
inline constexpr int numWaveformProviders = numLanes;
/** Shapes 0-5 reachable from the module (the bank's waves 0-5). */
inline constexpr int numShapes = 6;

/** Module parameter numbers: the first of each group of four lanes. 0-10 belong to the oscillator base. */
namespace Parameter
{
enum Index : int
{
    shape1 = 11,
    level1 = 15,
    transpose1 = 19,
    fine1 = 23,
    pw1 = 27,
    phase1 = 31,
    numParameters = 35
};
} // namespace Parameter

/** Name of parameter 11-34 ("Shape1", "Shape2", "Shap3", "Shape4", "Level1" …, "Phase4"); null
    for any other index. */
[[nodiscard]] const char* parameterName(int index) noexcept;

/** Default of parameter 11-34: shapes 0, levels 1, 0, 0, 0, everything else 0.5; 0 for any other index. */
[[nodiscard]] float parameterDefault(int index) noexcept;

/** True for the transpose and fine parameters (19-26). */
[[nodiscard]] bool isParameterBipolar(int index) noexcept;

/** True for the parameters the display waveform depends on: shapes (11-14), pulse widths and
    phases (27-34). */
[[nodiscard]] bool parameterChangesDisplay(int index) noexcept;

/** The module's own texts: the shape name for 11-14, the semitones (-24 … 24) for 19-22 and the
    fine steps in cents (-100 … 100) for 23-26. Returns false and leaves text alone for every other
    index, which shows the base text. */
bool parameterValueToText(int index, float value, std::string& text);

/** Shape 0-5 of a normalised shape value: int(value × 5 + 0.5), limited to 0..5 (a non-finite
    value gives 0). */
[[nodiscard]] int shapeIndex(float value) noexcept;

/** "Triangle", "Fat Triangle", "Half Tri/Saw", "Ramp", "Saw", "Pulse" for shapes 0-5; "" otherwise. */
[[nodiscard]] const char* shapeName(int shape) noexcept;

/** Whole semitones of a normalised transpose value: int(value × 48) − 24. */
[[nodiscard]] int transposeSemitones(float value) noexcept;

/** Displayed fine tuning in cents of a normalised fine value: int(value × 200) − 100. */
[[nodiscard]] int fineCents(float value) noexcept;

/** Interval of a lane in scale steps: transposeSemitones(transpose) + (fine × 2 − 1). */
[[nodiscard]] float laneSteps(float transposeValue, float fineValue) noexcept;

/** Pulse edge of a normalised pulse-width value: value × 0.9 + 0.05 (0.05 … 0.95, the value
    limited to 0..1). */
[[nodiscard]] float pulseWidthOf(float value) noexcept;

/** Frequency of the voice in Hz: the scale's frequency of note + glide offset + channel value
    (semitones), times the base voice's pitch ratio. */
[[nodiscard]] float voiceFrequency(const Tolvane::TuningScale& scale, float note, float glideOffset, float channelValue,
                                   float pitchRatio) noexcept;

/** The instruction set a voice's lanes render with: four lanes of one sample per SSE2 vector, or
    two samples per AVX vector (bit for bit the same output). */
enum class LaneKernel
{
    sse2,
    avx
};

/** The widest kernel this processor runs (detected once). */
[[nodiscard]] LaneKernel bestLaneKernel() noexcept;

/** Levels and phase values of the four lanes for one block, read from the voice's values. */
struct BlockValues
{
    alignas(16) float level[numLanes] = {};
    alignas(16) float phase[numLanes] = {};

    /** Reads parameters 15-18 and 31-34 through valueOf(index) -> float, which answers 0 for a
        parameter the voice has no value of. */
    template <class ValueOf>
    [[nodiscard]] static BlockValues fromVoice(ValueOf&& valueOf) noexcept
    {
        BlockValues b;
        for (int k = 0; k < numLanes; ++k)
        {
            b.level[k] = valueOf(Parameter::level1 + k);
            b.phase[k] = valueOf(Parameter::phase1 + k);
        }
        return b;
    }

    /** As fromVoice, from count values (0 for indices at or beyond count). */
    [[nodiscard]] static BlockValues fromVoiceValues(const float* values, int count) noexcept;
};

/** The numbers the lane kernels compute with, eight of each, kept in memory: a kernel reads them
    as operands where it uses them instead of setting them up on every call. */
struct alignas(32) KernelNumbers
{
    float one[8];
    float minusOne[8];
    float half[8];
    float third[8];    ///< 0.33333334
    float four[8];
    float bendUp[8];   ///< the fat triangle's bend on its rising half, 0.3
    float bendDown[8]; ///< and on its falling half, -0.20000002
    float sign[8];     ///< -0.0
};

/** The one set of KernelNumbers. */
extern const KernelNumbers kernelNumbers;

/** What a lane render reads of a voice for every sample, for the eight lanes of an AVX vector:
    each half one voice's four lanes (the same voice twice, two samples per pass; or two voices
    side by side); the SSE2 kernel reads the low half. The increments limited to 0 … 0.5 (a NaN gives 0.5, as the bank limits it), with
    1 − increment and 4 × increment; the pulse edges, the levels and the lanes' waves, and which
    waves the kernel must compute. Built by a full render, read by the renders that follow it. */
struct alignas(32) LaneConstants
{
    /** Lane masks of the waves: the triangle, fat triangle, half triangle/saw and pulse lanes;
        the lanes of any of the three triangle waves (they share the triangle's corners); the
        lanes of the ramp or the saw (both the ramp's, the saw's with its sign turned); and the
        sign the saw lanes turn (-0.0 there, else 0). */
    enum Mask
    {
        triangleLanes,
        fatTriangleLanes,
        halfTriSawLanes,
        pulseLanes,
        triangleGroupLanes,
        rampOrSawLanes,
        sawSign,
        numMasks
    };

    float increment[8] = {};
    float oneMinusIncrement[8] = {};
    float fourIncrement[8] = {};
    float edge[8] = {};
    float level[8] = {};
    std::int32_t mask[numMasks][8] = {};
    const KernelNumbers* numbers = &kernelNumbers;
    bool pulse = false; ///< some lane selects the pulse
    /** The deepest wave of the triangle group a lane selects: 0 none, 1 the triangle, 2 the fat
        triangle (from the triangle), 3 the half triangle/saw (from the fat triangle). */
    int triangles = 0;

    /** Both halves from one voice's increments, edges, levels and stored waves (four each). */
    void set(const float* increment, const float* edge, const float* level, const std::int32_t* wave) noexcept;
    /** The low half from low's low half, the high half from high's low half. */
    void setPair(const LaneConstants& low, const LaneConstants& high) noexcept;
};

/** The lanes of one voice: the bank and what the voice keeps per lane. */
struct VoiceLanes
{
    Olvex::J5M::MiniCloneOscillatorBank bank;
    alignas(16) float laneRatio[numLanes] = {1.0f, 1.0f, 1.0f, 1.0f}; ///< frequency ratio from transpose and fine
    alignas(16) float pulseWidth[numLanes] = {0.5f, 0.5f, 0.5f, 0.5f}; ///< pulse edge, 0.05 … 0.95
    alignas(16) float increment[numLanes] = {};                       ///< phase travel per sample (cycles)
    alignas(16) float lastPhaseParam[numLanes] = {};                  ///< phase values applied so far
    /** The constants of the last render (both halves this voice's). */
    LaneConstants constants;

    /** Voice start, before the base applies the parameters: phase values applied 0, every lane
        triangle at phase 0 with edge 0.5 and base edge 0. */
    void start() noexcept;

    /** Applies one of the module's own parameters (11-34) after the voice stored its value: shapes
        select the bank wave; transpose and fine set the lane's ratio from the voice's values of
        both, read through valueOf(index) -> float (0 where the voice has no value), through the
        scale; pulse widths set the edge. Levels and phases take effect in render; other indices
        do nothing. Returns true when a lane ratio was set, so the voice marks its pitch as changed. */
    template <class ValueOf>
    bool setParameter(int index, float value, ValueOf&& valueOf, const Tolvane::TuningScale& scale) noexcept
    {
        if (index >= Parameter::transpose1 && index < Parameter::pw1)
        {
            const int lane = (index - Parameter::transpose1) % numLanes;
            setLaneTuning(lane, valueOf(Parameter::transpose1 + lane), valueOf(Parameter::fine1 + lane), scale);
            return true;
        }
        setShapeOrPulseWidth(index, value);
        return false;
    }

    /** As the template, with the voice's values as count floats (0 where absent). */
    bool setParameter(int index, float value, const float* values, int count, const Tolvane::TuningScale& scale) noexcept;

    /** Shapes (11-14) select the bank wave, pulse widths (27-30) set the edge; other indices do nothing. */
    void setShapeOrPulseWidth(int index, float value) noexcept;

    /** Lane ratio k from a transpose and a fine value (normalised) through the scale. */
    void setLaneTuning(int lane, float transposeValue, float fineValue, const Tolvane::TuningScale& scale) noexcept;

    /** Increments for a voice frequency in Hz: frequency × sample period (s) × each lane's ratio. */
    void setPitch(float frequencyHz, float samplePeriod) noexcept;

    /** Adds count samples of the lane mix, times gainLeft and gainRight, to left and right. Phase
        value changes since the last block shift the lanes on the first sample; the increment is
        limited to 0.5. count <= 0 changes nothing (a pending phase change waits for a real block). */
    void renderAdding(const BlockValues& values, float* left, float* right, float gainLeft, float gainRight, int count,
                      LaneKernel kernel = bestLaneKernel()) noexcept;

    /** As renderAdding, but writes the mix itself (no gains) to out. */
    void render(const BlockValues& values, float* out, int count, LaneKernel kernel = bestLaneKernel()) noexcept;

    /** The next count samples after a render (count > 0) with the same values, kernel and lane
        settings, nothing changed since (no parameter, pitch, start or rate): what render would
        write, without reading the values again. Only after a render whose phase values were all
        finite, so that their shift is now 0 in every lane (phaseValuesHold). */
    void renderHeld(float* out, int count) noexcept;

    /** True when values' phases are all finite: the next render with them shifts no lane, and
        renderHeld may follow. */
    [[nodiscard]] static bool phaseValuesHold(const BlockValues& values) noexcept;

    /** The bank's last waves (tri … pulse), those of the last sample rendered, into its fields:
        the lane kernels keep only that sample's phases and leave the waves to whoever reads them. */
    void settleLastWaves() noexcept;

    /** The kernel of the last render. */
    [[nodiscard]] LaneKernel getKernel() const noexcept { return kernel; }

private:
    friend struct HeldSpan;
    /** The constants from the values and lane settings for a render with kernel k. */
    void prepare(const BlockValues& values, LaneKernel k) noexcept;

    /** Phases of the last sample rendered: the bank's last waves are computed from them when read. */
    alignas(16) float lastPhase[numLanes] = {};
    bool lastWavesFromPhases = false;
    LaneKernel kernel = LaneKernel::sse2;
};

/** First-order high-pass (5 Hz) for a voice's lane mix. The fat triangle bends its rising half
    more than its falling half, so it carries an offset of 1/30 of its peak, and every voice has
    the same sign: a chord's offsets add up. The voice fades in from silence, so the blocker needs
    no faster start; at 30 Hz it takes 0.12 dB. */
struct DcBlocker
{
    static constexpr double cutoffHz = 5.0;
    double state = 0.0;
    double coefficient = 0.0; ///< G = g / (1 + g), g = tan(pi × cutoff / rate)
    float preparedRate = 0.0f;

private:
    void prepare(float sampleRate) noexcept;

public:

    /** Clears the state (a voice start). */
    void restart() noexcept { state = 0.0; }
    /** Coefficient for a sample rate (Hz); nothing when the rate is unchanged or not positive.
        The unchanged case inline: a voice asks on every render call. */
    void setSampleRate(float sampleRate) noexcept
    {
        if (sampleRate != preparedRate)
            prepare(sampleRate);
    }
    /** Replaces x[0 … count) with its high-pass. */
    void process(float* x, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const double v = (static_cast<double>(x[i]) - state) * coefficient;
            const double low = v + state;
            state = low + v;
            x[i] = static_cast<float>(static_cast<double>(x[i]) - low);
        }
    }
};

/** The samples of up to four voices for a held span, as a layer's held-span source renders them:
    each voice's renderHeld through its DC blocker into its own buffer. Voices that rendered last
    with the AVX kernel run two by two side by side, one sample of each per pass (a last odd one
    alone), in one call. Holds plain pointers to the voices' lanes, blockers and buffers, which
    must outlive its use. Audio thread. */
struct alignas(32) HeldSpan
{
    static constexpr int maxVoices = 4;

    /** What the render reads and writes of one voice. */
    struct Voice
    {
        float* phase = nullptr;
        float* lastPhase = nullptr;
        DcBlocker* dcBlocker = nullptr;
        float* out = nullptr;
    };

    LaneConstants pairs[maxVoices / 2]; ///< voices 0 and 1, 2 and 3
    Voice voices[maxVoices];
    VoiceLanes* lanes[maxVoices] = {};
    int numVoices = 0;
    /** The waves any of the voices needs (as LaneConstants::pulse and triangles). */
    bool pulse = false;
    int triangles = 0;

    /** One voice: lanes (after a render), its blocker and buffer. */
    void start(VoiceLanes& lanes, DcBlocker& dcBlocker, float* out) noexcept;
    /** True when one more voice can join: there is room, and the voices so far and lanes
        rendered with the AVX kernel. */
    [[nodiscard]] bool canAdd(const VoiceLanes& lanes) const noexcept;
    /** One more voice (canAdd): the constants of the voices side by side. */
    void add(VoiceLanes& lanes, DcBlocker& dcBlocker, float* out) noexcept;
    /** The form of HeldSpanSources::Render: renders count samples of the voices into their
        buffers (context: the HeldSpan). */
    using Render = void (*)(void* span, int count) noexcept;
    /** The render for the voices' kernel. */
    [[nodiscard]] Render renderer() const noexcept;
};

/** Module values the display of a lane depends on (parameters 11-14 and 27-34, normalised). */
struct DisplayValues
{
    float shape[numLanes] = {};
    float pulseWidth[numLanes] = {0.5f, 0.5f, 0.5f, 0.5f};
    float phase[numLanes] = {0.5f, 0.5f, 0.5f, 0.5f};

    /** Reads parameters 11-14 and 27-34 through valueOf(index) -> float (the module's values). */
    template <class ValueOf>
    [[nodiscard]] static DisplayValues fromModule(ValueOf&& valueOf) noexcept
    {
        DisplayValues d;
        for (int k = 0; k < numLanes; ++k)
        {
            d.shape[k] = valueOf(Parameter::shape1 + k);
            d.pulseWidth[k] = valueOf(Parameter::pw1 + k);
            d.phase[k] = valueOf(Parameter::phase1 + k);
        }
        return d;
    }

    /** As fromModule, from count values (defaults where absent). */
    [[nodiscard]] static DisplayValues fromModuleValues(const float* values, int count) noexcept;
};

/** True when a display of lane oscIndex with numPoints points can be made: lane 0..3, points > 0. */
[[nodiscard]] bool isValidDisplayRequest(int oscIndex, int numPoints) noexcept;

/** The display waveform of lane oscIndex: numPoints points of the lane's selected wave without its
    level, from a fresh bank set to the module's shapes, pulse widths and phases, advancing the
    phase by min(2 × numCycles / numPoints, 0.5) per point (0 for a negative cycle count). Returns false and writes nothing when
    the request is not valid. */
bool computeDisplayWaveform(const DisplayValues& values, int oscIndex, int numPoints, int numCycles, float* out) noexcept;
} // namespace Znt::Osc::Quillo
