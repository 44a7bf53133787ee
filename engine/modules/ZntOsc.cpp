#include "engine/modules/ZntOsc.h"

#include "dsp/core/Decibels.h"
#include "kernel/NormalisedValue.h"
#include "kernel/NumberText.h"
#include "kernel/TuningScale.h"
#include "kernel/ValueTexts.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Znt
{
namespace
{
/** Snaps v (0..1) to n whole steps; an empty or negative range leaves it unchanged. */
float snapToSteps(float v, float n) noexcept
{
    if (!(n > 0.0f))
        return v;
    return std::trunc(v * n + 0.5f) / n;
}

/** Widest transpose or pitch-shift range in semitones either way: eight octaves. */
constexpr std::int64_t maxSemitones = 96;
/** Longest portamento in ms. */
constexpr float maxPortamentoMs = 60000.0f;
/** Level boost bounds in dB: beyond +24 dB every level clips, below -96 dB it is silence. */
constexpr float minBoostDb = -96.0f;
constexpr float maxBoostDb = 24.0f;

/** A semitone bound from state: the key's integer when it holds a number, else def, within
    ±maxSemitones. */
std::int64_t readInt(const picojson::value& state, const std::string& key, std::int64_t def)
{
    return std::clamp<std::int64_t>(Tolvane::Json::getInt(state, key, def), -maxSemitones, maxSemitones);
}

/** A pair of semitone bounds from state: a symmetric "range" key (-r..r, r as readInt reads it
    with rangeDefault) wins over the "min" and "max" keys, which keep min and max where absent. */
void readBounds(const picojson::value& state, const char* range, std::int64_t rangeDefault, const char* minKey, const char* maxKey,
                std::int64_t& min, std::int64_t& max)
{
    if (Tolvane::Json::find(state, range) != nullptr)
    {
        const std::int64_t r = readInt(state, range, rangeDefault);
        min = -r;
        max = r;
        return;
    }
    min = readInt(state, minKey, min);
    max = readInt(state, maxKey, max);
}

/** A float setting within [lo, hi]; a non-finite one takes def. */
float readBounded(const picojson::value& state, const std::string& key, float def, float lo, float hi)
{
    return std::clamp(Tolvane::Json::getFloat(state, key, def), lo, hi);
}
} // namespace

// Settings ---------------------------------------------------------------------------------------

void ZntOsc::OscSettings::getState(picojson::value& out)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    auto& o = out.get<picojson::object>();
    o["transposeMin"] = picojson::value(transposeMin);
    o["transposeMax"] = picojson::value(transposeMax);
    o["pitchMin"] = picojson::value(pitchMin);
    o["pitchMax"] = picojson::value(pitchMax);
    o["maxPortaTime"] = Tolvane::Json::number(maxPortaTime);
    o["fixedRatePortamento"] = picojson::value(fixedRatePortamento);
    o["gainBoost"] = Tolvane::Json::number(gainBoost);
    o["skipRenderingIfZeroLevel"] = picojson::value(skipRenderingIfZeroLevel);
    o["quantizeKeyTrack"] = picojson::value(quantizeKeyTrack);
    o["quantizePitch"] = picojson::value(quantizePitch);
    if (extension != nullptr)
        extension->getState(out);
}

bool ZntOsc::OscSettings::setState(const picojson::value& state)
{
    Settings* keep = extension;
    *this = OscSettings();
    extension = keep;
    readBounds(state, "transposeRange", 12, "transposeMin", "transposeMax", transposeMin, transposeMax);
    readBounds(state, "pitchRange", 48, "pitchMin", "pitchMax", pitchMin, pitchMax);
    maxPortaTime = readBounded(state, "maxPortaTime", maxPortaTime, 0.0f, maxPortamentoMs);
    fixedRatePortamento = Tolvane::Json::getBool(state, "fixedRatePortamento", fixedRatePortamento);
    gainBoost = readBounded(state, "gainBoost", gainBoost, minBoostDb, maxBoostDb);
    boostFactor = Olvex::J5M::gainOfDecibels(gainBoost);
    skipRenderingIfZeroLevel = Tolvane::Json::getBool(state, "skipRenderingIfZeroLevel", skipRenderingIfZeroLevel);
    quantizeKeyTrack = Tolvane::Json::getBool(state, "quantizeKeyTrack", false);
    quantizePitch = Tolvane::Json::getBool(state, "quantizePitch", quantizePitch);
    if (extension != nullptr)
        extension->setState(state);
    return true;
}

void ZntOsc::OscSettings::resetToDefaults()
{
    Settings* keep = extension;
    *this = OscSettings();
    extension = keep;
    if (extension != nullptr)
        extension->resetToDefaults();
}

// Voice ------------------------------------------------------------------------------------------

ZntOsc::OscVoice::OscVoice(ZntOsc* owner) : ZntVoice(owner), osc(owner)
{
    oscillatorVoice = true;
}

bool ZntOsc::OscVoice::isOneVoiceLayer() const noexcept
{
    ILayerHost* layer = osc->getLayer();
    return layer != nullptr && osc->oscLayer != nullptr && layer->getPolyphony() == 1;
}

void ZntOsc::OscVoice::shareGlideOffset() noexcept
{
    if (!isOneVoiceLayer())
        return;
    Tolvane::IVoice* parent = getParentVoice();
    const Tolvane::IVoiceWithFadeout* fade = parent != nullptr ? parent->getFadeout() : nullptr;
    if (fade == nullptr || !fade->isFadingOut())
        osc->oscLayer->setSharedGlideOffset(glideOffset);
}

void ZntOsc::OscVoice::startVoice() noexcept
{
    glideTotalSteps = 0;
    glideTarget = 0.0f;
    glideIncrement = 0.0f;
    glideOffset = 0.0f;
    glideRemaining = 0;
    gainGlideRemaining = 0;
    gainsTaken = false;
    ZntVoice::startVoice();
}

void ZntOsc::OscVoice::followOutputGains(float left, float right) noexcept
{
    if (!gainsTaken)
    {
        gainsTaken = true;
        gainGlideTarget[0] = left;
        gainGlideTarget[1] = right;
        gainGlideRemaining = 0;
        return;
    }
    if (left == gainGlideTarget[0] && right == gainGlideTarget[1])
        return;
    const float k = static_cast<float>(gainGlideRemaining);
    const float fromLeft = gainGlideTarget[0] - k * gainGlideStep[0];
    const float fromRight = gainGlideTarget[1] - k * gainGlideStep[1];
    const int frames = std::max(osc->getBlockSize(), 1);
    const float inverse = 1.0f / static_cast<float>(frames);
    gainGlideStep[0] = (left - fromLeft) * inverse;
    gainGlideStep[1] = (right - fromRight) * inverse;
    gainGlideTarget[0] = left;
    gainGlideTarget[1] = right;
    gainGlideRemaining = frames;
}

void ZntOsc::OscVoice::applyModulation() noexcept
{
    ZntVoice::applyModulation();
    if (glideRemaining > 0)
    {
        --glideRemaining;
        glideOffset = -(static_cast<float>(glideRemaining) * glideIncrement);
        pitchDirty = true;
        shareGlideOffset();
    }
}

float ZntOsc::OscVoice::portamentoMilliseconds(float semitones) noexcept
{
    const float p = valueOr(kPortamento, 0.0f);
    if (p == 0.0f)
        return 0.0f;
    const OscSettings& s = *osc->oscSettings;
    float time = (p * 0.99f + 0.01f) * s.maxPortaTime;
    if (s.fixedRatePortamento)
        time = time * std::fabs(semitones) / 12.0f;
    return time;
}

std::int32_t ZntOsc::OscVoice::glideSteps(float milliseconds) const noexcept
{
    // The glide advances once per processing block.
    const float steps = std::trunc(milliseconds) * osc->getSampleRate() * osc->getInverseBlockSize() * 0.001f;
    return frameCount(steps);
}

void ZntOsc::OscVoice::setParameter(int index, float value, float previousValue) noexcept
{
    switch (index)
    {
    case kPitch:
    case kTune: computePitch(); break;
    case kPitchShift: computeShift(); break;
    case kPortamento:
        if (glideRemaining == glideTotalSteps)
        {
            const std::int32_t steps = glideSteps(portamentoMilliseconds(glideOffset));
            glideTotalSteps = steps;
            if (steps > 0)
            {
                glideRemaining = steps;
                glideIncrement = -glideOffset / static_cast<float>(steps);
            }
            else
            {
                glideOffset = 0.0f;
                glideIncrement = 0.0f;
                glideRemaining = 0;
            }
            glideTarget = 0.0f;
            pitchDirty = true;
            shareGlideOffset();
        }
        break;
    default: break;
    }
}

void ZntOsc::OscVoice::noteOn(std::uint8_t channel, std::uint8_t newKey, std::uint8_t newVelocity) noexcept
{
    startGlide(newKey, false);
    computePitch();
    computeShift();

    fadeCurrent = 0.0f;
    fadeIncrement = 0.0f;
    gainGlideRemaining = 0;
    gainsTaken = false;
    const float f = valueOr(kFadein, 0.0f);
    const float samples = osc->getSampleRate() * f * f * f * 0.1f;
    fadeRemaining = frameCount(samples);
    fadeTarget = 1.0f;
    if (fadeRemaining > 0)
        fadeIncrement = (1.0f - fadeCurrent) / static_cast<float>(fadeRemaining);
    else
        fadeCurrent = 1.0f;

    ZntVoice::noteOn(channel, newKey, newVelocity);
}

void ZntOsc::OscVoice::setKeyAndVelocity(std::uint8_t newKey, std::int8_t newVelocity, bool restored) noexcept
{
    const bool force = restored ? (osc->oscLayer != nullptr && osc->oscLayer->isPortamentoRestoredVoices()) : true;
    startGlide(newKey, force);
    computePitch();
    computeShift();
    ZntVoice::setKeyAndVelocity(newKey, newVelocity);
}

void ZntOsc::OscVoice::resetFade() noexcept
{
    ZntVoice::resetFade();
    if (osc->oscLayer != nullptr && osc->oscLayer->isPortamentoRestoredVoices())
        startGlide(key, true);
}

IOscParentVoice* ZntOsc::OscVoice::parentOffsets() const noexcept
{
    const ZntVoice* parent = getParentModuleVoice();
    return parent != nullptr ? parent->getOscParentSide() : nullptr;
}

void ZntOsc::OscVoice::computePitch() noexcept
{
    const OscSettings& s = *osc->oscSettings;
    const float range = static_cast<float>(s.transposeMax - s.transposeMin);
    const float semis = static_cast<float>(s.transposeMin) + std::trunc(range * valueOr(kPitch, 0.5f) + 0.5f);
    float base = semis;
    if (osc->oscInstrument != nullptr)
        base += osc->oscInstrument->getTranspose() + osc->oscInstrument->getMasterFineTune();
    float tune = valueOr(kTune, 0.0f) - 0.5f;
    if (const IOscParentVoice* parent = parentOffsets())
    {
        base += parent->getGlobalTranspose();
        tune += parent->getGlobalTuneOffset();
    }
    transposeRatio = getTuningScale().intervalToRatio(base + tune);
    totalRatio = transposeRatio * shiftRatio;
    pitchDirty = true;
}

void ZntOsc::OscVoice::computeShift() noexcept
{
    const OscSettings& s = *osc->oscSettings;
    float shift = static_cast<float>(s.pitchMin) + static_cast<float>(s.pitchMax - s.pitchMin) * valueOr(kPitchShift, 0.5f);
    if (const IOscParentVoice* parent = parentOffsets())
        shift += parent->getGlobalPitchShiftOffset();
    shiftRatio = getTuningScale().intervalToRatio(shift);
    totalRatio = transposeRatio * shiftRatio;
    pitchDirty = true;
}

void ZntOsc::OscVoice::startGlide(std::uint8_t newKey, bool force) noexcept
{
    IOscLayer* layer = osc->oscLayer;
    const int held = layer != nullptr ? layer->getHeldKeyCount() : 0;
    const bool legato = layer != nullptr && layer->isPortamentoLegato();
    if (!(held <= 1 && !force && legato))
    {
        const std::uint8_t last = osc->lastNote;
        const float delta = (last == kNoNote || last == newKey) ? 0.0f : static_cast<float>(last) - static_cast<float>(newKey);
        const std::int32_t steps = glideSteps(portamentoMilliseconds(delta));
        const float start = isOneVoiceLayer() ? layer->getSharedGlideOffset() : glideOffset;
        glideOffset = delta + start;
        glideTotalSteps = glideRemaining = steps;
        glideTarget = 0.0f;
        if (steps > 0)
        {
            glideIncrement = -glideOffset / static_cast<float>(steps);
        }
        else
        {
            glideIncrement = 0.0f;
            glideOffset = 0.0f;
        }
        pitchDirty = true;
    }
    osc->lastNote = newKey;
}

void ZntOsc::OscVoice::updateOutputGains(float level, float pan, float boost) const noexcept
{
    OutputGains& g = outputGains;
    g.levelBits = std::bit_cast<std::uint32_t>(level);
    g.panBits = std::bit_cast<std::uint32_t>(pan);
    g.boostBits = std::bit_cast<std::uint32_t>(boost);
    panLaw(pan, g.panLeft, g.panRight);
    g.gain = level * boost;
    g.valid = true;
}

float ZntOsc::OscVoice::getChannelPitchBend() const noexcept
{
    return osc->oscLayer != nullptr ? osc->oscLayer->getChannelPitchBend(channel) : 0.0f;
}

float ZntOsc::OscVoice::keyTrackedNote(std::uint8_t forKey) noexcept
{
    const float low = valueOr(kKeytrackLow, 0.0f) * 127.0f;
    const float high = valueOr(kKeytrackHigh, 1.0f) * 127.0f;
    return low + static_cast<float>(forKey) * (high - low) / 127.0f;
}

// Module -----------------------------------------------------------------------------------------

ZntOsc::ZntOsc(IModuleHost* host, const std::string& uid) : ZntPlugin(host, uid), oscSettings(std::make_unique<OscSettings>())
{
    settings = oscSettings.get();
    oscInstrument = dynamic_cast<IOscInstrument*>(host);
}

ZntOsc::~ZntOsc()
{
    // The voices read the settings: they go first.
    deleteVoiceManager();
    settings = nullptr;
}

void ZntOsc::start()
{
    ZntPlugin::start();
    lastNote = kNoNote;
}

void ZntOsc::suspend()
{
    ZntPlugin::suspend();
    lastNote = kNoNote;
}

std::string ZntOsc::getParameterName(int index)
{
    static const char* const names[] = {"Fadein", "Level", "Pan", "Pitch", "Tune", "Pitch Shift", "Portamento", "Keytrack low",
                                        "Keytrack hi"};
    if (index >= kFadein && index < kNumOscParameters)
        return names[index - kFadein];
    return ZntPlugin::getParameterName(index);
}

float ZntOsc::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kLevel:
    case kPan:
    case kPitch:
    case kTune:
    case kPitchShift: return 0.5f;
    case kPortamento:
    case kKeytrackLow: return 0.0f;
    case kKeytrackHigh: return 1.0f;
    default: return ZntPlugin::getParameterDefaultValue(index);
    }
}

std::pair<float, float> ZntOsc::getParameterRange(int index)
{
    const OscSettings& s = *oscSettings;
    switch (index)
    {
    case kLevel: return {-100.0f, s.boostFactor};
    case kPan: return {-100.0f, 100.0f};
    case kPitch: return {static_cast<float>(s.transposeMin), static_cast<float>(s.transposeMax)};
    case kTune: return {-50.0f, 50.0f};
    case kPitchShift: return {static_cast<float>(s.pitchMin), static_cast<float>(s.pitchMax)};
    case kPortamento: return {0.0f, s.maxPortaTime};
    case kKeytrackLow:
    case kKeytrackHigh: return {0.0f, 127.0f};
    default: return {0.0f, 100.0f};
    }
}

bool ZntOsc::isParameterBipolar(int index)
{
    return index >= kPan && index <= kPitchShift;
}

float ZntOsc::normalizeParameterValue(int index, float plain)
{
    if (index == kLevel)
    {
        const float v = Olvex::J5M::gainOfDecibels(plain) / oscSettings->boostFactor;
        return Tolvane::finiteNormalised(v);
    }
    return ZntPlugin::normalizeParameterValue(index, plain);
}

void ZntOsc::adjustParameterValue(int index, float& value) noexcept
{
    ZntPlugin::adjustParameterValue(index, value);
    const OscSettings& s = *oscSettings;
    switch (index)
    {
    case kPitch: value = snapToSteps(value, static_cast<float>(s.transposeMax - s.transposeMin)); break;
    case kPitchShift:
        if (s.quantizePitch)
            value = snapToSteps(value, static_cast<float>(s.pitchMax - s.pitchMin));
        break;
    case kKeytrackLow:
    case kKeytrackHigh:
        if (s.quantizeKeyTrack)
            value = std::trunc(value * 127.0f) / 127.0f;
        break;
    default: break;
    }
}

std::string ZntOsc::parameterValueToText(int index, float value)
{
    const OscSettings& s = *oscSettings;
    switch (index)
    {
    case kFadein: return Tolvane::formatTime(fadeinSeconds(value));
    case kLevel:
    {
        if (value == 0.0f)
            return "-oo";
        const float g = value * s.boostFactor;
        const float db = g < 3.1622776e-8f ? -150.0f : Olvex::J5M::decibelsOfGain(g);
        return Tolvane::formatDecibels(db);
    }
    case kPan: return Tolvane::formatPanRoundedHalfAway(value);
    case kPitch:
        return Tolvane::formatInt(s.transposeMin
                                  + static_cast<std::int64_t>(std::trunc(static_cast<float>(s.transposeMax - s.transposeMin) * value + 0.5f)));
    case kTune:
    {
        const long l = std::lround(value * 100.0f);
        if (l == 50)
            return "0";
        return (l > 50 ? "+" : "") + Tolvane::formatInt(l - 50);
    }
    case kPitchShift:
        return Tolvane::formatInt(static_cast<std::int64_t>(
            std::round(static_cast<float>(s.pitchMin) + static_cast<float>(s.pitchMax - s.pitchMin) * value)));
    case kPortamento:
        if (value == 0.0f)
            return "Off";
        return Tolvane::formatInt(static_cast<std::int64_t>(std::trunc((value * 0.99f + 0.01f) * s.maxPortaTime))) + " ms";
    case kKeytrackLow:
    case kKeytrackHigh:
        return getNoteName(static_cast<std::uint8_t>(std::clamp(std::trunc(value * 127.0f + 0.5f), 0.0f, 127.0f)));
    default: return ZntPlugin::parameterValueToText(index, value);
    }
}

bool ZntOsc::setState(const picojson::value& value)
{
    const bool result = ZntPlugin::setState(value);
    if (result && Tolvane::Json::find(value, "keyTrackValid") == nullptr)
    {
        // States from before key tracking play the whole keyboard.
        setParameterValue(kKeytrackLow, 0.0f);
        setParameterValue(kKeytrackHigh, 1.0f);
    }
    return result;
}

void ZntOsc::getPresetState(picojson::value& out, bool skipSelf)
{
    ZntPlugin::getPresetState(out, skipSelf);
    auto& object = out.get<picojson::object>();
    object["keyTrackValid"] = picojson::value(true);
    object["ncop"] = picojson::value(static_cast<std::int64_t>(kSharedParameters));
}

void ZntOsc::upgradeParameterList(picojson::array& list, const picojson::value& state)
{
    ZntPlugin::upgradeParameterList(list, state);
    const picojson::value* ncop = Tolvane::Json::find(state, "ncop");
    if (ncop == nullptr || !ncop->is<std::int64_t>())
        return;
    const std::int64_t n = ncop->get<std::int64_t>();
    if (n >= 0 && n < kSharedParameters)
    {
        // The concrete oscillator's own parameters keep their indices.
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(n + kNumBaseParameters), list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::size_t>(kSharedParameters - n),
                    picojson::value(std::string("-")));
    }
    else if (n > kSharedParameters)
    {
        const auto from = std::min<std::size_t>(kNumOscParameters, list.size());
        // n is bounded before the sum: a stored 2^63 - 1 overflowed it.
        const auto to = std::min<std::size_t>(static_cast<std::size_t>(std::min<std::int64_t>(n, 1 << 20) + kNumBaseParameters), list.size());
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

bool ZntOsc::needsParameterListUpgrade(const picojson::value& list, const picojson::value& state)
{
    const picojson::value* ncop = Tolvane::Json::find(state, "ncop");
    if (ncop != nullptr && ncop->is<std::int64_t>() && ncop->get<std::int64_t>() != kSharedParameters)
        return true;
    return ZntPlugin::needsParameterListUpgrade(list, state);
}

void ZntOsc::setLayer(ILayerHost* newLayer)
{
    oscLayer = dynamic_cast<IOscLayer*>(newLayer);
    ZntPlugin::setLayer(newLayer);
}

void ZntOsc::setInstrument(IModuleHost* newHost)
{
    oscInstrument = dynamic_cast<IOscInstrument*>(newHost);
    ZntPlugin::setInstrument(newHost);
}
} // namespace Znt
