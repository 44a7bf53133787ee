#include "engine/oscillators/QuilloKernels.h"

#include "dsp/core/UnitInterval.h"
#include "engine/oscillators/QuilloLanes.h"

#include "kernel/NumberText.h"
#include "kernel/TuningScale.h"
#include "platform/base/LaneIsa.h"

#include <algorithm>
#include <cmath>

namespace Znt::Osc::Quillo
{
namespace
{
using Bank = Olvex::J5M::MiniCloneOscillatorBank;

constexpr const char* ownNames[Parameter::numParameters - Parameter::shape1] = {
    "Shape1",     "Shape2",     "Shap3",      "Shape4",     "Level1", "Level2", "Level3", "Level4",
    "Transpose1", "Transpose2", "Transpose3", "Transpose4", "Fine1",  "Fine2",  "Fine3",  "Fine4",
    "PW1",        "PW2",        "PW3",        "PW4",        "Phase1", "Phase2", "Phase3", "Phase4"};

constexpr const char* shapeNames[numShapes] = {"Triangle", "Fat Triangle", "Half Tri/Saw", "Ramp", "Saw", "Pulse"};

bool isOwn(int index) noexcept { return index >= Parameter::shape1 && index < Parameter::numParameters; }

float valueOr0(const float* values, int count, int index) noexcept
{
    return values != nullptr && index >= 0 && index < count ? values[index] : 0.0f;
}

/** int(x) for the texts and mappings; saturates instead of overflowing and maps NaN to 0. */
int truncateToInt(float x) noexcept
{
    if (!(x > -1.0e9f))
        return x < 0.0f ? -1000000000 : 0;
    if (x > 1.0e9f)
        return 1000000000;
    return static_cast<int>(x);
}
} // namespace

LaneKernel bestLaneKernel() noexcept
{
    return Tolvane::laneKernelsUseAvx ? LaneKernel::avx : LaneKernel::sse2;
}

const char* parameterName(int index) noexcept
{
    return isOwn(index) ? ownNames[index - Parameter::shape1] : nullptr;
}

float parameterDefault(int index) noexcept
{
    if (!isOwn(index) || index < Parameter::level1)
        return 0.0f;
    if (index < Parameter::transpose1)
        return index == Parameter::level1 ? 1.0f : 0.0f;
    return 0.5f;
}

bool isParameterBipolar(int index) noexcept
{
    return index >= Parameter::transpose1 && index < Parameter::pw1;
}

bool parameterChangesDisplay(int index) noexcept
{
    return (index >= Parameter::shape1 && index < Parameter::level1) || (index >= Parameter::pw1 && index < Parameter::numParameters);
}

bool parameterValueToText(int index, float value, std::string& text)
{
    if (index >= Parameter::shape1 && index < Parameter::level1)
        text = shapeName(shapeIndex(value));
    else if (index >= Parameter::transpose1 && index < Parameter::fine1)
        text = Tolvane::formatInt(transposeSemitones(value));
    else if (index >= Parameter::fine1 && index < Parameter::pw1)
        text = Tolvane::formatInt(fineCents(value));
    else
        return false;
    return true;
}

int shapeIndex(float value) noexcept
{
    const int s = truncateToInt(value * 5.0f + 0.5f);
    return s < 0 ? 0 : (s >= numShapes ? numShapes - 1 : s);
}

const char* shapeName(int shape) noexcept
{
    return shape >= 0 && shape < numShapes ? shapeNames[shape] : "";
}

int transposeSemitones(float value) noexcept { return truncateToInt(value * 48.0f) - 24; }

int fineCents(float value) noexcept { return truncateToInt(value * 200.0f) - 100; }

float laneSteps(float transposeValue, float fineValue) noexcept
{
    const float fine = std::isfinite(fineValue) ? fineValue * 2.0f - 1.0f : 0.0f;
    return static_cast<float>(transposeSemitones(transposeValue)) + fine;
}

float pulseWidthOf(float value) noexcept
{
    const float v = Olvex::J5M::unitClamped(value);
    return v * 0.9f + 0.05f;
}

float voiceFrequency(const Tolvane::TuningScale& scale, float note, float glideOffset, float channelValue, float pitchRatio) noexcept
{
    return scale.noteToFrequency(note + glideOffset + channelValue) * pitchRatio;
}

BlockValues BlockValues::fromVoiceValues(const float* values, int count) noexcept
{
    return fromVoice([=](int index) { return valueOr0(values, count, index); });
}

void VoiceLanes::start() noexcept
{
    for (float& p : lastPhaseParam)
        p = 0.0f;
    bank.reset();
}

bool VoiceLanes::setParameter(int index, float value, const float* values, int count, const Tolvane::TuningScale& scale) noexcept
{
    return setParameter(index, value, [=](int i) { return valueOr0(values, count, i); }, scale);
}

void VoiceLanes::setShapeOrPulseWidth(int index, float value) noexcept
{
    if (index >= Parameter::shape1 && index < Parameter::level1)
        bank.setWave(index - Parameter::shape1, shapeIndex(value));
    else if (index >= Parameter::pw1 && index < Parameter::phase1)
        pulseWidth[index - Parameter::pw1] = pulseWidthOf(value);
}

void VoiceLanes::setLaneTuning(int lane, float transposeValue, float fineValue, const Tolvane::TuningScale& scale) noexcept
{
    if (lane >= 0 && lane < numLanes)
        laneRatio[lane] = scale.intervalToRatio(laneSteps(transposeValue, fineValue));
}

void VoiceLanes::setPitch(float frequencyHz, float samplePeriod) noexcept
{
    const float cycles = frequencyHz * samplePeriod;
    for (int k = 0; k < numLanes; ++k)
        increment[k] = cycles * laneRatio[k];
}

const KernelNumbers kernelNumbers = [] {
    KernelNumbers k{};
    for (int i = 0; i < 8; ++i)
    {
        k.one[i] = 1.0f;
        k.minusOne[i] = -1.0f;
        k.half[i] = 0.5f;
        k.third[i] = 0.33333334f;
        k.four[i] = 4.0f;
        k.bendUp[i] = 0.3f;
        k.bendDown[i] = -0.20000002f;
        k.sign[i] = -0.0f;
    }
    return k;
}();

void LaneConstants::set(const float* laneIncrement, const float* laneEdge, const float* laneLevel, const std::int32_t* wave) noexcept
{
    // as MiniCloneOscillatorBank::process limits the increment
    const __m128 c = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(laneIncrement), _mm_set1_ps(0.5f)), _mm_setzero_ps());
    const __m128 e = _mm_loadu_ps(laneEdge);
    const __m128 l = _mm_loadu_ps(laneLevel);
    const __m128i waves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wave));
    const auto lanesOf = [&](int w) { return _mm_cmpeq_epi32(waves, _mm_set1_epi32(w)); };
    __m128i masks[numMasks];
    masks[triangleLanes] = lanesOf(Bank::triangleWave);
    masks[fatTriangleLanes] = lanesOf(Bank::fatTriangleWave);
    masks[halfTriSawLanes] = lanesOf(Bank::halfTriSawWave);
    masks[pulseLanes] = lanesOf(Bank::squareWave);
    masks[triangleGroupLanes] = _mm_or_si128(_mm_or_si128(masks[triangleLanes], masks[fatTriangleLanes]), masks[halfTriSawLanes]);
    masks[rampOrSawLanes] = _mm_or_si128(lanesOf(Bank::rampWave), lanesOf(Bank::sawWave));
    masks[sawSign] = _mm_and_si128(lanesOf(Bank::sawWave), _mm_set1_epi32(std::int32_t(0x80000000u)));
    for (int half = 0; half < 8; half += numLanes)
    {
        _mm_store_ps(increment + half, c);
        _mm_store_ps(oneMinusIncrement + half, _mm_sub_ps(_mm_set1_ps(1.0f), c));
        _mm_store_ps(fourIncrement + half, _mm_mul_ps(_mm_set1_ps(4.0f), c));
        _mm_store_ps(edge + half, e);
        _mm_store_ps(level + half, l);
        for (int m = 0; m < numMasks; ++m)
            _mm_store_si128(reinterpret_cast<__m128i*>(mask[m] + half), masks[m]);
    }
    pulse = false;
    triangles = 0;
    for (int k = 0; k < numLanes; ++k)
    {
        pulse = pulse || wave[k] == Bank::squareWave;
        if (wave[k] >= Bank::triangleWave && wave[k] <= Bank::halfTriSawWave)
            triangles = std::max(triangles, wave[k] - Bank::triangleWave + 1);
    }
}

void LaneConstants::setPair(const LaneConstants& low, const LaneConstants& high) noexcept
{
    const auto halves = [](float* to, const float* a, const float* b) {
        _mm_store_ps(to, _mm_load_ps(a));
        _mm_store_ps(to + numLanes, _mm_load_ps(b));
    };
    halves(increment, low.increment, high.increment);
    halves(oneMinusIncrement, low.oneMinusIncrement, high.oneMinusIncrement);
    halves(fourIncrement, low.fourIncrement, high.fourIncrement);
    halves(edge, low.edge, high.edge);
    halves(level, low.level, high.level);
    for (int m = 0; m < numMasks; ++m)
        halves(reinterpret_cast<float*>(mask[m]), reinterpret_cast<const float*>(low.mask[m]), reinterpret_cast<const float*>(high.mask[m]));
    pulse = low.pulse || high.pulse;
    triangles = std::max(low.triangles, high.triangles);
}

void VoiceLanes::prepare(const BlockValues& values, LaneKernel k) noexcept
{
    _mm_store_ps(bank.edge, _mm_load_ps(pulseWidth));
    kernel = k;
    constants.set(increment, pulseWidth, values.level, bank.wave);
}

void VoiceLanes::renderAdding(const BlockValues& values, float* left, float* right, float gainLeft, float gainRight, int count,
                              LaneKernel kernel) noexcept
{
    constexpr int chunk = 64;
    alignas(16) float mono[chunk];
    for (int done = 0; done < count;)
    {
        const int n = std::min(chunk, count - done);
        render(values, mono, n, kernel); // a phase change shifts the lanes on the first chunk only
        for (int i = 0; i < n; ++i)
        {
            left[done + i] += gainLeft * mono[i];
            right[done + i] += gainRight * mono[i];
        }
        done += n;
    }
}

void VoiceLanes::render(const BlockValues& values, float* out, int count, LaneKernel kernel) noexcept
{
    if (count <= 0)
        return;
    prepare(values, kernel);
    alignas(16) float shift[numLanes];
    _mm_store_ps(shift, _mm_sub_ps(_mm_load_ps(values.phase), _mm_load_ps(lastPhaseParam)));
    _mm_store_ps(lastPhaseParam, _mm_load_ps(values.phase));
    if (kernel == LaneKernel::avx)
        Avx::render(constants, bank.phase, shift, out, count, lastPhase);
    else
        Sse2::render(constants, bank.phase, shift, out, count, lastPhase);
    lastWavesFromPhases = true;
}

void VoiceLanes::renderHeld(float* out, int count) noexcept
{
    if (kernel == LaneKernel::avx)
        Avx::renderHeld(constants, bank.phase, out, count, lastPhase);
    else
        Sse2::renderHeld(constants, bank.phase, out, count, lastPhase);
    lastWavesFromPhases = true;
}

bool VoiceLanes::phaseValuesHold(const BlockValues& values) noexcept
{
    bool finite = true;
    for (const float p : values.phase)
        finite = finite && std::isfinite(p);
    return finite;
}

void VoiceLanes::settleLastWaves() noexcept
{
    if (!lastWavesFromPhases)
        return;
    // the waves process computes at the last sample: its phases, increments and edges
    const Bank::Waves last = Bank::computeWaves(_mm_load_ps(lastPhase), _mm_load_ps(constants.increment), _mm_load_ps(constants.edge));
    _mm_store_ps(bank.tri, last.tri);
    _mm_store_ps(bank.fatTri, last.fatTri);
    _mm_store_ps(bank.halfTriSaw, last.halfTriSaw);
    _mm_store_ps(bank.ramp, last.ramp);
    _mm_store_ps(bank.saw, last.saw);
    _mm_store_ps(bank.pulse, last.pulse);
}

void HeldSpan::start(VoiceLanes& voiceLanes, DcBlocker& dcBlocker, float* out) noexcept
{
    numVoices = 0;
    add(voiceLanes, dcBlocker, out);
}

bool HeldSpan::canAdd(const VoiceLanes& voiceLanes) const noexcept
{
    return numVoices >= 1 && numVoices < maxVoices && lanes[0]->kernel == LaneKernel::avx && voiceLanes.kernel == LaneKernel::avx;
}

void HeldSpan::add(VoiceLanes& voiceLanes, DcBlocker& dcBlocker, float* out) noexcept
{
    if (numVoices >= maxVoices)
        return;
    const int i = numVoices++;
    voices[i] = {voiceLanes.bank.phase, voiceLanes.lastPhase, &dcBlocker, out};
    lanes[i] = &voiceLanes;
    if (i % 2 == 1)
        pairs[i / 2].setPair(lanes[i - 1]->constants, voiceLanes.constants);
    if (i == 0)
    {
        pulse = false;
        triangles = 0;
    }
    pulse = pulse || voiceLanes.constants.pulse;
    triangles = std::max(triangles, voiceLanes.constants.triangles);
}

HeldSpan::Render HeldSpan::renderer() const noexcept
{
    return lanes[0]->kernel == LaneKernel::avx ? &Avx::renderHeldSpan : &Sse2::renderHeldSpan;
}

void DcBlocker::prepare(float sampleRate) noexcept
{
    if (sampleRate == preparedRate || !(sampleRate > 0.0f))
        return;
    preparedRate = sampleRate;
    const double g = std::tan(3.14159265358979323846 * std::min(cutoffHz / static_cast<double>(sampleRate), 0.25));
    coefficient = g / (1.0 + g);
}

DisplayValues DisplayValues::fromModuleValues(const float* values, int count) noexcept
{
    return fromModule([=](int index) { return values != nullptr && index < count ? values[index] : parameterDefault(index); });
}

bool isValidDisplayRequest(int oscIndex, int numPoints) noexcept
{
    return oscIndex >= 0 && oscIndex < numLanes && numPoints > 0;
}

bool computeDisplayWaveform(const DisplayValues& values, int oscIndex, int numPoints, int numCycles, float* out) noexcept
{
    if (!isValidDisplayRequest(oscIndex, numPoints) || out == nullptr)
        return false;
    Bank bank;
    for (int k = 0; k < numLanes; ++k)
        bank.setWave(k, shapeIndex(values.shape[k]));
    alignas(16) float shift[numLanes];
    for (int k = 0; k < numLanes; ++k)
    {
        bank.edge[k] = pulseWidthOf(values.pulseWidth[k]);
        shift[k] = std::isfinite(values.phase[k]) ? values.phase[k] : 0.0f;
    }
    const float c = 2.0f * static_cast<float>(numCycles) / static_cast<float>(numPoints);
    const float step[numLanes] = {c, c, c, c}; // the bank limits it to 0.5
    alignas(16) float lanes[numLanes];
    bank.process(step, _mm_load_ps(shift), numPoints, [&](int n, __m128 selected) {
        _mm_store_ps(lanes, selected);
        out[n] = lanes[oscIndex];
    });
    return true;
}
} // namespace Znt::Osc::Quillo
