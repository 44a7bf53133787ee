#include "engine/modulators/ZntExtendedEnvelope.h"

#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ITempoDivisions.h"
#include "kernel/ValueTexts.h"
#include "kernel/VoiceManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Znt
{
namespace
{
using Olvex::J5M::SegmentEnvelope;

constexpr float kOffDivisionKey = 1e14f;
const char* const kEnvelopeModeNames[] = {"ADSR", "Loop", "One-Shot"};
const char* const kEnvelopeLegatoNames[] = {"OFF", "Note On", "Note On/Restore"};
const char* const kEnvelopeOutputNames[] = {"Env", "Stage", "Inverted"};

bool isEnvelopeTimeIndex(int index) noexcept
{
    return (index >= ZntExtendedEnvelope::kDelay && index <= ZntExtendedEnvelope::kDecay2) || index == ZntExtendedEnvelope::kRelease;
}

/** Envelope stage of a time parameter. */
int envelopeStageOf(int index) noexcept
{
    return index == ZntExtendedEnvelope::kRelease ? SegmentEnvelope::kRelease : index - ZntExtendedEnvelope::kDelay;
}

/** The integer part of 2v + 0.5 in 0..2. */
int envelopeThreeWay(float v) noexcept
{
    const float x = 2.0f * v + 0.5f;
    return std::isfinite(x) ? std::clamp(static_cast<int>(x), 0, 2) : 0;
}

float envelopeTimescale(float v) noexcept { return std::exp2((2.0f * v - 1.0f) * 2.0f); }

/** The display: the shape from the stored parameters, an exponential illustration of each
    curved stage, values 0..1. */
class EnvelopeCurve : public Tolvane::SampleProvider
{
public:
    EnvelopeCurve(ZntExtendedEnvelope& module, int numPoints) : module(module), numPoints(numPoints > 0 ? numPoints : 0)
    {
        if (module.getDataVersion() != 0)
            setRevision(module.getDataVersion());
    }
    std::uint64_t getNumSamples() override { return static_cast<std::uint64_t>(numPoints); }
    std::int32_t getPolarity() override { return 0; }
    /** A new data version: the breakpoints from the module's stored values now. */
    void notifyChanged() override
    {
        const ZntExtendedEnvelope::Values& s = module.getEnvelopeSettings().values();
        auto seconds = [&](int index, float whenZero) {
            const float v = module.getParameterValue(index);
            return v == 0.0f ? whenZero : s.plainSeconds(index, v);
        };
        const float delay = seconds(ZntExtendedEnvelope::kDelay, 0.0f);
        const float attack = seconds(ZntExtendedEnvelope::kAttack, 0.0002f);
        const float decay1 = seconds(ZntExtendedEnvelope::kDecay1, 0.0002f);
        const float decay2 = seconds(ZntExtendedEnvelope::kDecay2, 0.0002f);
        const float release = seconds(ZntExtendedEnvelope::kRelease, 0.0002f);
        const float p1 = delay;
        const float p2 = p1 + attack;
        const float p3 = p2 + decay1;
        const float p4 = p3 + decay2;
        const float p5 = p4 + release;
        const float total = p5 + (1.0f + p5) * 0.2f;
        points[0] = p1 / total;
        points[1] = p2 / total;
        points[2] = p3 / total;
        points[3] = p4 / total;
        releaseStart = (total - release) / total;
        curves[0] = module.getParameterValue(ZntExtendedEnvelope::kAttackCurve);
        curves[1] = module.getParameterValue(ZntExtendedEnvelope::kDecay1Curve);
        curves[2] = module.getParameterValue(ZntExtendedEnvelope::kDecay2Curve);
        curves[3] = module.getParameterValue(ZntExtendedEnvelope::kReleaseCurve);
        SampleProvider::notifyChanged();
    }
    float getSample(std::uint64_t index) override
    {
        const float x = numPoints > 1 ? static_cast<float>(index) / static_cast<float>(numPoints - 1) : 0.0f;
        const float l1 = module.getParameterValue(ZntExtendedEnvelope::kDecay1Level);
        const float sustain = module.getParameterValue(ZntExtendedEnvelope::kSustain);
        if (x < points[0])
            return 0.0f;
        if (x < points[1])
            return shape(curves[0], fraction(x, points[0], points[1]));
        if (x < points[2])
            return 1.0f + (l1 - 1.0f) * shape(curves[1], fraction(x, points[1], points[2]));
        if (x < points[3])
            return l1 + (sustain - l1) * shape(curves[2], fraction(x, points[2], points[3]));
        if (x < releaseStart)
            return sustain;
        return (1.0f - shape(curves[3], fraction(x, releaseStart, 1.0f))) * sustain;
    }

private:
    static float fraction(float x, float a, float b) noexcept { return b > a ? (x - a) / (b - a) : 1.0f; }
    static float shape(float u, float x) noexcept
    {
        if (u == 0.0f)
            return x;
        const float k = -8.0f * u;
        return (std::exp(k * x) - 1.0f) / (std::exp(k) - 1.0f);
    }

    ZntExtendedEnvelope& module;
    int numPoints;
    float points[4] = {};
    float releaseStart = 1.0f;
    float curves[4] = {};
};
} // namespace

// Settings ---------------------------------------------------------------------------------------

void ZntExtendedEnvelope::Values::load(const picojson::value& object)
{
    *this = Values();
    // Times are bounded to 0..1e7 ms (about 2.8 hours): a negative or huge range from a hand-made
    // override would otherwise give negative or overflowing step counts.
    auto time = [&](const char* key, float def) { return std::clamp(Tolvane::Json::getFloat(object, key, def), 0.0f, 1.0e7f); };
    maxDelayTime = time("maxDelayTime", maxDelayTime);
    minAttackTime = time("minAttackTime", minAttackTime);
    maxAttackTime = time("maxAttackTime", maxAttackTime);
    minDecay1Time = time("minDecay1Time", minDecay1Time);
    maxDecay1Time = time("maxDecay1Time", maxDecay1Time);
    minDecay2Time = time("minDecay2Time", minDecay2Time);
    maxDecay2Time = time("maxDecay2Time", maxDecay2Time);
    minReleaseTime = time("minReleaseTime", minReleaseTime);
    maxReleaseTime = time("maxReleaseTime", maxReleaseTime);
    realtimeTimeChanges = Tolvane::Json::getBool(object, "realtimeTimeChanges", realtimeTimeChanges);
    forceZeroDisplay = Tolvane::Json::getBool(object, "forceZeroDisplay", forceZeroDisplay);
    globalTriggeringMode = Tolvane::Json::getInt(object, "globalTriggeringMode", globalTriggeringMode);
}

void ZntExtendedEnvelope::Values::save(picojson::object& object) const
{
    object["maxDelayTime"] = Tolvane::Json::number(maxDelayTime);
    object["minAttackTime"] = Tolvane::Json::number(minAttackTime);
    object["maxAttackTime"] = Tolvane::Json::number(maxAttackTime);
    object["minDecay1Time"] = Tolvane::Json::number(minDecay1Time);
    object["maxDecay1Time"] = Tolvane::Json::number(maxDecay1Time);
    object["minDecay2Time"] = Tolvane::Json::number(minDecay2Time);
    object["maxDecay2Time"] = Tolvane::Json::number(maxDecay2Time);
    object["minReleaseTime"] = Tolvane::Json::number(minReleaseTime);
    object["maxReleaseTime"] = Tolvane::Json::number(maxReleaseTime);
    object["realtimeTimeChanges"] = picojson::value(realtimeTimeChanges);
    object["forceZeroDisplay"] = picojson::value(forceZeroDisplay);
    object["globalTriggeringMode"] = picojson::value(globalTriggeringMode);
}

std::pair<float, float> ZntExtendedEnvelope::Values::range(int index) const noexcept
{
    switch (index)
    {
    case kDelay: return {0.0f, maxDelayTime};
    case kAttack: return {minAttackTime, maxAttackTime};
    case kDecay1: return {minDecay1Time, maxDecay1Time};
    case kDecay2: return {minDecay2Time, maxDecay2Time};
    case kRelease: return {minReleaseTime, maxReleaseTime};
    default: return {0.0f, 0.0f};
    }
}

float ZntExtendedEnvelope::Values::plainTime(int index, float v) const noexcept
{
    const auto [min, max] = range(index);
    return cubicInRange(v, min, max);
}

// Voice ------------------------------------------------------------------------------------------

float ZntExtendedEnvelope::curveFactor(std::int64_t steps, float curve) noexcept
{
    if (steps < 101)
        return 1.0f - 0.25f * curve;
    return 1.0f - 100.0f * 0.25f * curve / static_cast<float>(steps);
}

float ZntExtendedEnvelope::curveFactorAt(std::int64_t steps, float curve, float sampleRate) noexcept
{
    // A tick lasts 44100 / fs of a tick at 44.1 kHz. The short-stage factor bends the same
    // amount per tick whatever the length, so it is taken to that power: the stage then bends
    // as at 44.1 kHz over the same time. The long-stage rule already spreads its bend over the
    // stage's steps.
    const float share = sampleRate > 0.0f && std::isfinite(sampleRate) ? 44100.0f / sampleRate : 1.0f;
    if (share == 1.0f || !(static_cast<float>(steps) * share < 101.0f))
        return curveFactor(steps, curve);
    const float perTick = 1.0f - 0.25f * curve;
    return perTick > 0.0f ? std::pow(perTick, share) : perTick;
}

std::int64_t ZntExtendedEnvelope::stepCount(float ms, float ticksPerSecond) noexcept
{
    const float x = ms * 0.001f * ticksPerSecond;
    if (!(x > 0.0f))
        return 0;
    if (x >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(x);
}

void ZntExtendedEnvelope::Voice::updateSteps(int index, const Values& s) noexcept
{
    const std::size_t stage = static_cast<std::size_t>(envelopeStageOf(index));
    envelope.lengths[stage] = stepCount(s.plainTime(index, value(index)), timescaleFactor * syncFactor);
}

void ZntExtendedEnvelope::Voice::updateCurve(int index) noexcept
{
    const float fs = env->getSampleRate();
    switch (index)
    {
    case kAttack: envelope.attackCurve = curveFactorAt(envelope.lengths[SegmentEnvelope::kAttack], value(kAttackCurve), fs); break;
    case kDecay1: envelope.decay1Curve = curveFactorAt(envelope.lengths[SegmentEnvelope::kDecay1], value(kDecay1Curve), fs); break;
    case kDecay2: envelope.decay2Curve = curveFactorAt(envelope.lengths[SegmentEnvelope::kDecay2], value(kDecay2Curve), fs); break;
    case kRelease: envelope.releaseCurve = curveFactorAt(envelope.lengths[SegmentEnvelope::kRelease], value(kReleaseCurve), fs); break;
    default: break;
    }
}

void ZntExtendedEnvelope::Voice::updateSyncFactor(const Values& s) noexcept
{
    const float d = env->getTempoSyncedTime(value(kSync));
    float total = 0.0f;
    for (int index : {kDelay, kAttack, kDecay1, kDecay2, kRelease})
        total += s.plainSeconds(index, value(index));
    // An off division (0 s) or no time to fit (every range at 0) leaves the times as they are.
    const float factor = d / total;
    syncFactor = d > 0.0f && total > 0.0f && std::isfinite(factor) ? factor : 1.0f;
}

void ZntExtendedEnvelope::Voice::recomputeAll(const Values& s) noexcept
{
    updateSteps(kDelay, s);
    for (int index : {kAttack, kDecay1, kDecay2, kRelease})
    {
        updateSteps(index, s);
        updateCurve(index);
    }
}

void ZntExtendedEnvelope::Voice::setParameter(int index, float v, float) noexcept
{
    switch (index)
    {
    case kDelay:
    case kAttack:
    case kDecay1:
    case kDecay2:
    case kRelease:
        updateSteps(index, *env->envelopeSettings->read());
        updateCurve(index);
        break;
    case kDecay1Level: envelope.decay1Level = v; break;
    case kSustain: envelope.sustainLevel = v; break;
    case kAttackCurve: updateCurve(kAttack); break;
    case kDecay1Curve: updateCurve(kDecay1); break;
    case kDecay2Curve: updateCurve(kDecay2); break;
    case kReleaseCurve: updateCurve(kRelease); break;
    case kTimescale:
        timescaleFactor = envelopeTimescale(v) * (env->getSampleRate() * env->getInverseBlockSize());
        recomputeAll(*env->envelopeSettings->read());
        break;
    case kRetrigger:
        if (v > 0.5f)
            envelope.start();
        else
            envelope.noteOff();
        break;
    case kMode: envelope.mode = envelopeThreeWay(v); break;
    case kSync:
    {
        auto s = env->envelopeSettings->read();
        updateSyncFactor(*s);
        recomputeAll(*s);
        break;
    }
    default: break;
    }
}

void ZntExtendedEnvelope::Voice::startVoice() noexcept
{
    realtimeTimeChanges = false;
    // A voice from the pool reads as a new one until its first step: the layer voice takes its
    // starting level from it, and the last note's release may have left a trace of level.
    output = 0.0f;
    ModulatorVoice::startVoice();
    realtimeTimeChanges = env->envelopeSettings->read()->realtimeTimeChanges;
}

void ZntExtendedEnvelope::Voice::settingsChanged() { realtimeTimeChanges = env->envelopeSettings->read()->realtimeTimeChanges; }

void ZntExtendedEnvelope::Voice::applyInitialModulation() noexcept
{
    ModulatorVoice::applyInitialModulation();
    if (!env->isGlobalLevel())
        envelope.start();
}

void ZntExtendedEnvelope::Voice::noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    ModulatorVoice::noteOff(channel, key, velocity);
    if (!env->isGlobalLevel())
        envelope.noteOff();
}

void ZntExtendedEnvelope::Voice::setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept
{
    ModulatorVoice::setKeyAndVelocity(key, velocity, restored);
    const int r = getNumValues() > kTrueLegato ? envelopeThreeWay(value(kTrueLegato)) : 0;
    if (r == 2 || (r == 1 && !restored))
        envelope.start();
}

void ZntExtendedEnvelope::Voice::setTempo(float) noexcept { updateSyncFactor(*env->envelopeSettings->read()); }

void ZntExtendedEnvelope::Voice::notifyHook() noexcept
{
    if (envelope.stage == SegmentEnvelope::kSustain)
    {
        output = envelope.sustainLevel;
        return;
    }
    envelope.tick();
    output = envelope.stage == SegmentEnvelope::kSustain ? envelope.sustainLevel : envelope.level;
}

float ZntExtendedEnvelope::Voice::getValue(int index) noexcept
{
    switch (index)
    {
    case 0: return output;
    case 1: return static_cast<float>(envelope.stage) / 5.0f;
    case 2: return 1.0f - output;
    default: return 0.0f;
    }
}

bool ZntExtendedEnvelope::Voice::isFinished() const noexcept
{
    if (ModulatorVoice::isFinished())
        return true;
    return !envelope.gate && envelope.stage == SegmentEnvelope::kRelease && envelope.level == 0.0f && output == 0.0f;
}

// Module -----------------------------------------------------------------------------------------

const ZntPluginInfo& ZntExtendedEnvelope::info()
{
    static const ZntPluginInfo i{"@ADSRxt", "Envelope (extended)", "Envelopes", 0x5E, 0, 0.1f};
    return i;
}

ZntExtendedEnvelope::ZntExtendedEnvelope(IModuleHost* host, const std::string& uid)
    : ZntModulator(host, uid), envelopeSettings(std::make_unique<ExtendedSettings>())
{
    settings = envelopeSettings.get();
    ensureDivisions();
}

ZntExtendedEnvelope::~ZntExtendedEnvelope() { settings = nullptr; }

void ZntExtendedEnvelope::ensureDivisions()
{
    // The extra division of 0 beats sorts last: "Sync" on it fits nothing.
    setCustomTempoDivisions(true, [](ITempoDivisions& table) { table.addDivision(kOffDivisionKey); });
}

const ZntPluginInfo& ZntExtendedEnvelope::getPluginInfo() const noexcept { return info(); }

std::string ZntExtendedEnvelope::getParameterName(int index)
{
    static const char* const names[] = {"Delay",        "Attack",        "Decay1",       "Decay2",        "Decay1 Level", "Sustain",
                                        "Release",      "Attack Curve",  "Decay1 curve", "Decay2 curve",  "Release curve", "Timescale",
                                        "Retrigger",    "Mode",          "Sync",         "TrueLegato Retrigger"};
    if (index >= kDelay && index < kNumParameters)
        return names[index - kDelay];
    return ZntModulator::getParameterName(index);
}

float ZntExtendedEnvelope::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kDelay:
    case kRelease: return 0.1f;
    case kAttack:
    case kDecay1:
    case kDecay2:
    case kSustain:
    case kAttackCurve:
    case kDecay1Curve:
    case kDecay2Curve:
    case kReleaseCurve:
    case kTimescale: return 0.5f;
    case kDecay1Level: return 0.75f;
    case kRetrigger:
    case kMode:
    case kSync:
    case kTrueLegato: return 0.0f;
    default: return ZntModulator::getParameterDefaultValue(index);
    }
}

std::pair<float, float> ZntExtendedEnvelope::getParameterRange(int index)
{
    if (isEnvelopeTimeIndex(index))
        return envelopeSettings->values().range(index);
    return {0.0f, 100.0f};
}

float ZntExtendedEnvelope::normalizeParameterValue(int index, float plain)
{
    if (!isEnvelopeTimeIndex(index))
        return ZntModulator::normalizeParameterValue(index, plain);
    const auto [min, max] = envelopeSettings->values().range(index);
    const float n = (plain - min) / (max - min);
    if (!(n >= 0.0f))
        return 0.0f;
    return std::pow(n, 0.33333334f);
}

void ZntExtendedEnvelope::setParameterValue(int index, float value) noexcept
{
    ZntModulator::setParameterValue(index, value);
    if (index >= kDelay && index <= kReleaseCurve)
        bumpDataVersion();
}

std::string ZntExtendedEnvelope::parameterValueToText(int index, float value)
{
    const Values& s = envelopeSettings->values();
    if (isEnvelopeTimeIndex(index))
    {
        if (value == 0.0f && s.forceZeroDisplay)
            return Tolvane::formatTime(0.0f);
        return Tolvane::formatTime(s.plainSeconds(index, value));
    }
    switch (index)
    {
    case kTimescale: return Tolvane::formatPercent(envelopeTimescale(value) * 100.0f);
    case kRetrigger: return Tolvane::formatOnOff(value);
    case kMode: return kEnvelopeModeNames[envelopeThreeWay(value)];
    case kSync: return getTempoSyncDivisionName(value);
    case kTrueLegato: return kEnvelopeLegatoNames[envelopeThreeWay(value)];
    default: return ZntModulator::parameterValueToText(index, value);
    }
}

bool ZntExtendedEnvelope::applyPresetState(const picojson::value& value, bool fromFullState)
{
    const bool result = ZntModulator::applyPresetState(value, fromFullState);
    ensureDivisions();
    return result;
}

std::unique_ptr<Tolvane::IVoiceManager> ZntExtendedEnvelope::createVoiceManager()
{
    return makeVoicePool<Voice>(this, getNumOutputChannels());
}

std::string ZntExtendedEnvelope::getModulationOutputName(int output)
{
    return output >= 0 && output < 3 ? kEnvelopeOutputNames[output] : std::string();
}

template <typename F>
void ZntExtendedEnvelope::forEachActive(F&& f) noexcept
{
    auto manager = readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
        if (auto* voice = dynamic_cast<Voice*>(manager->getVoice(i)))
            f(*voice);
}

void ZntExtendedEnvelope::processMidiMessage(const std::uint8_t* bytes) noexcept
{
    if (!isGlobalLevel())
    {
        ZntModulator::processMidiMessage(bytes);
        return;
    }
    const std::uint8_t kind = bytes[0] & 0xF0;
    const std::uint8_t velocity = bytes[2] & 0x7F;
    const bool noteOn = kind == 0x90 && velocity > 0;
    const bool noteOff = kind == 0x80;
    // The own count serves a module outside a layer; a layer counts its keys itself.
    if (noteOn)
        ++ownHeldKeys;
    else if (noteOff && ownHeldKeys > 0)
        --ownHeldKeys;
    else if (kind == 0xB0 && ((bytes[1] & 0x7F) == 120 || (bytes[1] & 0x7F) == 123))
        ownHeldKeys = 0;

    std::int64_t mode = 0;
    {
        auto s = envelopeSettings->read();
        mode = s->globalTriggeringMode;
    }
    if (mode == 0)
        return;
    if (noteOn)
    {
        ZntLayer* owner = getLayer() != nullptr ? getLayer()->asLayer() : nullptr;
        const int keys = owner != nullptr ? owner->getHeldKeyCount() : ownHeldKeys;
        if ((mode == 1 && keys == 1) || (mode == 2 && keys >= 2) || mode == 3)
            forEachActive([](Voice& v) {
                v.setParameter(kRetrigger, 0.0f, 0.0f);
                v.setParameter(kRetrigger, 1.0f, 0.0f);
            });
    }
    else if (noteOff)
        forEachActive([](Voice& v) { v.setParameter(kRetrigger, 0.0f, 0.0f); });
}

std::unique_ptr<Tolvane::SampleProvider> ZntExtendedEnvelope::getWaveformProvider(int, int numPoints, int)
{
    return std::make_unique<EnvelopeCurve>(*this, numPoints);
}
} // namespace Znt
