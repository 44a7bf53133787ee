#include "ElectricPianoModel.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
/** "Attack": soft above the centre, hard below it. */
class PianoAttackType : public xvParameterTypeFloat
{
public:
    PianoAttackType() noexcept : xvParameterTypeFloat("", "", 0.0f, 100.0f) {}
    void getValueText(char* out, std::size_t capacity, float n) const noexcept override
    {
        if (!out || capacity == 0)
            return;
        if (n > 0.5f)
            std::snprintf(out, capacity, "%.0f%% Soft", (n - 0.5) * 2.0 * 100.0);
        else
            std::snprintf(out, capacity, "%.0f%% Hard", 100.0 - 2.0 * n * 100.0);
    }
};

/** "Pickup Type": the mix from the electrostatic to the magnetic pickup. */
class PianoPUMixType : public xvParameterTypeFloat
{
public:
    PianoPUMixType() noexcept : xvParameterTypeFloat("", "", 0.0f, 100.0f) {}
    void getValueText(char* out, std::size_t capacity, float n) const noexcept override
    {
        if (!out || capacity == 0)
            return;
        if (n < 0.02f)
            std::snprintf(out, capacity, "El-Static");
        else if (n < 0.5f)
            std::snprintf(out, capacity, "%.0f%% El-Sta.", 100.0 - 2.0 * n * 100.0);
        else if (n < 0.99f)
            std::snprintf(out, capacity, "%.0f%% El-Mag.", (n - 0.5) * 2.0 * 100.0);
        else
            std::snprintf(out, capacity, "El-Magnetic");
    }
};

const PianoAttackType pianoAttackType;
const PianoPUMixType pianoPUMixType;
const xvParameterTypeFloat pianoHeightType("%.1f", "mm", 0.0f, 5.0f);
const xvParameterTypeFloat pianoDistanceType("%.1f", "mm", 0.1f, 10.0f);
const xvParameterTypePercent pianoPercentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeSec pianoDecayTimeType(0.1f, 20.0f);
const xvParameterTypeSec pianoPeakTimeType(0.003f, 0.05f);
const xvParameterTypeSec pianoReleaseTimeType(0.1f, 5.0f);
const xvParameterTypeSec pianoBellDecayTimeType(0.1f, 7.0f);
const xvParameterTypeSec pianoNoiseDecayTimeType(0.1f, 3.0f);
const xvParameterTypeOnOff pianoOnOffType;
const xvParameterTypeInt pianoBellTuneType("%d", "semi", 0, 60);
const xvParameterTypedB pianoDecibelType("%+.1f", "dB", -100.0f, 6.0f);
const xvParameterTypeBiPercent pianoBiPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeInt pianoNoiseAttackType("%d", "ms", 1, 50);
const xvParameterTypeExp pianoNoiseFreqType("Hz", nullptr, 200.0f, 16000.0f);
const xvParameterTypeInt pianoPolyphonyType("%d", "Voices", 1, 16);
const xvParameterTypeString pianoTremoloOnOffList("On|Off");
const xvParameterTypeExp pianoTremoloRateType("Hz", "%.2f", 0.25f, 13.0f);
const xvParameterTypeString pianoTremoloModeList("Trem|Pan");
const xvParameterTypeString pianoVoiceCountList("1 Voice|2 Voices|3 Voices|4 Voices|5 Voices|6 Voices|8 Voices|10 Voices|12 Voices|"
                                           "14 Voices|16 Voices|20 Voices|25 Voices|30 Voices|35 Voices|40 Voices");
constexpr std::int32_t pianoVoiceCounts[16] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 20, 25, 30, 35, 40};

const xvParameterInfo pianoRows[ElectricPianoModel::parameterCount] = {
    {"PickupType", "Pickup Type", &pianoPUMixType, nullptr, 0, 0, 0.0f, 0},
    {"PickupHeight", "Pickup Height", &pianoHeightType, nullptr, 1, 0, 1.0f, 0},
    {"PickupDistance", "Pickup Distance", &pianoDistanceType, nullptr, 2, 0, 0.5f, 0},
    {"PickupClip", "Pickup Clip", &pianoPercentType, nullptr, 3, 0, 0.0f, 0},
    {"PickupKeytrack", "Pickup Keytrack", &pianoPercentType, nullptr, 4, 0, 0.5f, 0},
    {"Decay", "Decay", &pianoDecayTimeType, nullptr, 5, 1, 0.5f, 0},
    {"DecayKeytrack", "Dec Keytrack", &pianoPercentType, nullptr, 6, 1, 0.5f, 0},
    {"Attack", "Attack", &pianoAttackType, nullptr, 7, 1, 0.5f, 0},
    {"AttackMode", "Peak Length", &pianoPeakTimeType, "P", 8, 1, 0.1f, 0},
    {"Release", "Release", &pianoReleaseTimeType, nullptr, 9, 1, 0.1f, 0},
    {"BellOn", "Bell On", &pianoOnOffType, nullptr, 10, 2, 1.0f, 0},
    {"BellTune", "Bell Tune", &pianoBellTuneType, nullptr, 11, 2, 0.5f, 0},
    {"BellKey2Tune", "Tune Keytrack", &pianoPercentType, nullptr, 12, 2, 1.0f, 0},
    {"BellDecay", "Bell Decay", &pianoBellDecayTimeType, nullptr, 13, 2, 0.2f, 0},
    {"BellMix", "Bell Volume", &pianoDecibelType, nullptr, 14, 2, 0.0f, 0},
    {"BellPUMix", "Bell Dry/PU", &pianoBiPercentType, nullptr, 15, 2, 0.0f, 0},
    {"BellKeytrack", "Bell Keytrack", &pianoBiPercentType, nullptr, 16, 2, 0.5f, 0},
    {"NoiseOn", "Noise On", &pianoOnOffType, nullptr, 17, 3, 1.0f, 0},
    {"NoiseAttack", "Noise Attack", &pianoNoiseAttackType, nullptr, 18, 3, 1.0f, 0},
    {"NoiseDecay", "Noise Decay", &pianoNoiseDecayTimeType, nullptr, 19, 3, 0.5f, 0},
    {"NoiseFreq", "Noise Frequency", &pianoNoiseFreqType, nullptr, 20, 3, 0.8f, 0},
    {"NoiseRand", "Noise Random", &pianoPercentType, nullptr, 21, 3, 0.0f, 0},
    {"NoiseFreqKeytrack", "Noise Keytrack", &pianoPercentType, nullptr, 22, 3, 0.5f, 0},
    {"NoiseMix", "Noise Mix", &pianoDecibelType, nullptr, 23, 3, 0.0f, 0},
    {"Polyphony", "Polyphony", &pianoPolyphonyType, nullptr, 24, 4, 0.75f, 0},
    {"VeloToLevel", "Velo Level", &pianoPercentType, nullptr, 25, 4, 0.3f, 0},
    {"VeloToCharacter", "Velo Tone", &pianoPercentType, nullptr, 26, 4, 1.0f, 0},
    {"AttackVelo", "Velo Attack", &pianoPercentType, nullptr, 27, 4, 0.0f, 0},
    {"MasterLevel", "Global Level", &pianoDecibelType, nullptr, 28, 4, 0.71f, 0},
    {"TremoloBypass", "Tremolo", &pianoTremoloOnOffList, nullptr, 29, 5, 1.0f, 0},
    {"TremoloDepth", "Tremolo Depth", &pianoPercentType, nullptr, 30, 5, 0.0f, 0},
    {"TremoloSync", "Tremolo Sync", &pianoOnOffType, nullptr, 31, 5, 1.0f, 0},
    {"TremoloRate", "Tremolo Rate", &pianoTremoloRateType, nullptr, 32, 5, 0.78f, 0},
    {"TremoloMode", "Tremolo Mode", &pianoTremoloModeList, nullptr, 33, 5, 1.0f, 0},
};

} // namespace

ElectricPianoModel::ElectricPianoModel(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : VESKVoiceManagedDSP(parentNode, info), tremolo(this, info)
{
    std::copy(std::begin(pianoRows), std::end(pianoRows), rows);
    initParameters(rows, parameterCount, parameterCount);
    voiceCost = pianoVoiceCost;
    randomWarmUp();
    if (J5PatchHost* host = J5PatchHost::get(parentNode))
        attach(host);
    std::fill(std::begin(noiseBufferA), std::end(noiseBufferA), 0.0f);
    std::fill(std::begin(noiseBufferB), std::end(noiseBufferB), 0.0f);
}

ElectricPianoModel::~ElectricPianoModel() = default;

float ElectricPianoModel::rate() const noexcept
{
    const float fs = streamInfo ? streamInfo->sampleRate : 44100.0f;
    return std::isfinite(fs) && fs > 0.0f ? fs : 44100.0f;
}

// Keyed data, stream and parameters ----

bool ElectricPianoModel::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != altPolyphonyKey)
        return false;
    altPolyphony = true;
    rows[Param::polyphony].type = &pianoVoiceCountList;
    if (observer)
        observer->notify(this, xvObserver::descriptionChanged, Param::polyphony, nullptr, 0, 0.0f);
    setParameter(Param::polyphony, stored(Param::polyphony));
    return true;
}

void ElectricPianoModel::endAllVoices() noexcept
{
    while (J5Voice* v = voices)
        killVoice(v, nullptr);
    if (observer)
        observer->notify(this, xvVoiceNotice::reset, -1, nullptr, 0, 0.0f);
}

bool ElectricPianoModel::setStreamInfo(xvStreamInfo* info)
{
    clearPendingStarts();
    sustain = false;
    tremolo.setStreamInfo(info);
    endAllVoices();
    const float newRate = info && std::isfinite(info->sampleRate) && info->sampleRate > 0.0f ? info->sampleRate : rate();
    declickFactor = declickDecay(newRate);
    declickLeft = declickRight = 0.0f;
    xvDSP::setStreamInfo(info);
    for (std::int64_t i = 0; i < parameterCount; ++i)
        setParameter(i, stored(static_cast<int>(i)));
    polyphonyChanged = false;
    setVoiceLimit(polyphony);
    masterLevel = masterGain;
    masterRate = 1.0f / (0.005f * rate());
    return true;
}

void ElectricPianoModel::tempoChanged(std::int32_t mask, double positionChange) noexcept { tremolo.tempoChanged(mask, positionChange); }

bool ElectricPianoModel::isTempoSyncable(std::int64_t index) const noexcept
{
    return index == Param::tremoloDepth || index == Param::tremoloRate;
}

const xvParameterInfo* ElectricPianoModel::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == Param::tremoloRate)
        if (const xvParameterInfo* rateRow = tremolo.getParameterInfo(VintageTremolo::rateIndex))
            rows[Param::tremoloRate].type = rateRow->type;
    return VESKVoiceManagedDSP::getParameterInfo(index);
}

void ElectricPianoModel::bellLevels() noexcept
{
    const float on = stored(Param::bellOn) > 0.5f ? 1.0f : 0.0f;
    const float m = stored(Param::bellMix);
    const float p = stored(Param::bellPUMix);
    bellDirect = 2.5f * m * m * on * (p > 0.5f ? 1.0f - 2.0f * (p - 0.5f) : 1.0f);
    bellPickup = m * m * on * (p < 0.5f ? 2.0f * p : 1.0f);
}

void ElectricPianoModel::setParameter(std::int64_t index, float normalised) noexcept
{
    if (!isValidIndex(index) || !std::isfinite(normalised))
        return;
    const float t = unitClamped(normalised);
    values[static_cast<std::size_t>(index)] = t;
    const float fs = rate();
    switch (static_cast<int>(index))
    {
    case Param::pickupType: pickupType = t; break;
    case Param::decay: decay = t; break;
    case Param::bellKey2Tune: bellTuneKeytrack = t; break;
    case Param::noiseRand: noiseRandom = t; break;
    case Param::noiseFreqKeytrack: noiseKeytrack = t; break;
    case Param::veloToLevel: velocityToLevel = t; break;
    case Param::veloToCharacter: velocityToCharacter = t; break;
    case Param::attackVelo: attackVelocity = t; break;
    case Param::noiseFreq: noiseFrequency = t; break;
    case Param::attack: attackShape = 1.0f - t; break;
    case Param::noiseAttack: noiseAttack = 1.0f - t; break;
    case Param::bellKeytrack: bellKeytrack = (t - 0.5f) * 2.0f; break;
    case Param::masterLevel: masterGain = 6.0f * t * t; break;
    case Param::attackMode: peakDecay = std::exp(std::exp(2.3f - 2.3f * t) * (-44.0f / fs)); break;
    case Param::release: releaseFactor = std::exp(std::exp(6.0f - 6.0f * t) * (-1.0f / fs)); break;
    case Param::bellDecay: bellDecay = std::exp(std::exp(6.0f - 6.0f * t) * (-0.75f / fs)); break;
    case Param::noiseDecay: noiseDecay = std::exp(std::exp(5.0f - 5.0f * t) * (-1.0f / fs)); break;
    case Param::bellOn:
    case Param::bellMix:
    case Param::bellPUMix: bellLevels(); break;
    case Param::noiseOn:
    case Param::noiseMix:
        noiseLevel = 3.0f * stored(Param::noiseMix) * stored(Param::noiseMix) * (stored(Param::noiseOn) > 0.5f ? 1.0f : 0.0f);
        break;
    case Param::bellTune: bellTune = pianoBellTuneType.normalisedToIndex(t); break;
    case Param::polyphony:
    {
        std::int32_t v = rows[Param::polyphony].type->normalisedToIndex(t);
        if (altPolyphony)
            v = pianoVoiceCounts[std::clamp(v, 0, 15)];
        v = std::clamp(v, 1, 64);
        if (v != polyphony)
            polyphonyChanged = true;
        polyphony = v;
        break;
    }
    case Param::tremoloBypass: tremolo.setParameter(VintageTremolo::depthIndex, (t > 0.5f ? 0.0f : 1.0f) * stored(Param::tremoloDepth)); break;
    case Param::tremoloDepth: tremolo.setParameter(VintageTremolo::depthIndex, (stored(Param::tremoloBypass) > 0.5f ? 0.0f : 1.0f) * t); break;
    case Param::tremoloSync:
        tremolo.setParameter(VintageTremolo::syncIndex, t);
        setParameter(Param::tremoloRate, stored(Param::tremoloRate));
        break;
    case Param::tremoloRate: tremolo.setParameter(VintageTremolo::rateIndex, t); break;
    case Param::tremoloMode: tremolo.setParameter(VintageTremolo::modeIndex, t); break;
    default: break; // 1, 2, 3, 4, 6: the voices read the stored values at note start
    }
    ++changeCounter;
    xvDSP::setParameter(index, t);
}

// Events ----

ElectricPianoVoice* ElectricPianoModel::takeVoice(int note) noexcept
{
    ElectricPianoVoice* v = startVoiceAs<ElectricPianoVoice>(note);
    if (!v)
        return nullptr;
    v->engine = this;
    return v;
}

void ElectricPianoModel::noteStart(const xvEvent& e) noexcept
{
    const int key = e.data1;
    if (key >= 128)
        return;
    if (!canQueueVoiceStart() && !inQueuedEvent)
        return;
    if (!mayStartVoice())
        return;
    ElectricPianoVoice* v = takeVoice(key);
    if (!v)
        return;
    const std::int32_t o = std::max(e.frameOffset, 0);
    if (inQueuedEvent)
    {
        startVoice(v, key, e.data2, this, o);
        return;
    }
    v->startDelay = o;
    v->secondDelay = 0;
    J5VoiceStartRecord record;
    record.voice = v;
    std::memcpy(record.payload, &e, sizeof(xvEvent));
    const std::int32_t delay = o + 1;
    std::memcpy(record.payload + sizeof(xvEvent), &delay, sizeof delay);
    stampVoice(&record, false);
}

void ElectricPianoModel::startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept
{
    if (!record || !record->voice || record->voice->startStamp != record->startStamp || !owns(record->voice))
        return; // stale: the key came up first, or the pool gave the voice to someone else
    xvEvent e;
    std::int32_t delay = 0;
    std::memcpy(&e, record->payload, sizeof(xvEvent));
    std::memcpy(&delay, record->payload + sizeof(xvEvent), sizeof delay);
    startVoice(static_cast<ElectricPianoVoice*>(record->voice), e.data1, e.data2, this, delay);
}

void ElectricPianoModel::releaseVoice(ElectricPianoVoice* v) noexcept
{
    v->followDecay = false;
    v->decayFactor = releaseFactor;
    v->state = 1;
}

void ElectricPianoModel::noteEnd(int k) noexcept
{
    const bool pedalRelease = k >= 128;
    const int key = pedalRelease ? k - 128 : k;
    for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
    {
        auto* v = static_cast<ElectricPianoVoice*>(raw);
        if (v->note != key || v->startDelay > 0 || (pedalRelease ? v->state != 2 : v->state <= 0))
            continue;
        if (v->state >= 2 && sustain)
            v->state = 2; // held by the pedal
        else
            releaseVoice(v);
        v->startStamp = -1;
    }
}

int ElectricPianoModel::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const xvEvent& e = *event;
    const int type = e.type();
    if (type < 0x10 || type > 0xB0 || type == 0x50 || type == 0x60 || type == 0x70 || type == 0x90 || type == 0xA0)
        return 0;
    const std::int32_t offset = e.frameOffset;
    if (offset > 0 && (type == 0x20 || type == 0x30 || type == 0x40))
    {
        const std::int32_t at = type == 0x40 && e.data1 == 123 ? offset - 1 : offset;
        queueEvent(at, &e, type == 0x30 ? 16 : 8);
        return 1;
    }
    switch (type)
    {
    case 0x10:
        if (e.data2 > 0)
            noteStart(e);
        else
            noteEnd(e.data1);
        break;
    case 0x20:
    case 0x80: noteEnd(e.data1); break;
    case 0x30:
    {
        const float factor = std::exp(e.bendSemitones() * 0.0577622f);
        if (std::isfinite(factor) && factor > 0.0f)
            pitchBend = factor;
        break;
    }
    default: // 0x40, 0xB0
        switch (e.data1)
        {
        case 1: setParameter(Param::tremoloDepth, Tolvane::unitOfSevenBits(e.data2)); break;
        case 7:
        case 11: expression = static_cast<float>(e.data2) * 0.007874016f; break;
        case 64:
            if (e.data2 >= 64)
                sustain = true;
            else if (sustain)
            {
                sustain = false;
                for (J5Voice* v = voices; v; v = v->nextOfUser)
                    if (v->state == 2)
                    {
                        xvEvent up;
                        up.kind = 0x80;
                        up.data1 = static_cast<std::uint8_t>(v->note | 0x80);
                        processEvent(&up);
                    }
            }
            break;
        case 121:
        {
            expression = 1.0f;
            pitchBend = 1.0f;
            xvEvent pedalUp;
            pedalUp.kind = 0xB0;
            pedalUp.data1 = 64;
            processEvent(&pedalUp);
            break;
        }
        case 123:
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                if (static_cast<ElectricPianoVoice*>(v)->startDelay <= 0)
                    releaseVoice(static_cast<ElectricPianoVoice*>(v));
            break;
        default: break;
        }
        break;
    }
    return 1;
}

// Rendering ----

void ElectricPianoModel::renderVoices(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (hasPendingStarts)
        startPendingVoices();
    if (polyphonyChanged)
    {
        clearPendingStarts();
        endAllVoices();
        setVoiceLimit(polyphony);
        polyphonyChanged = false;
    }
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    // The noise buffers hold maxSpanFrames: a longer block is rendered span by span.
    for (std::int64_t done = 0; done < frames;)
    {
        const std::int64_t n = std::min(maxSpanFrames, frames - done);
        renderSpan(out, n, flags, offset + done);
        done += n;
    }
}

void ElectricPianoModel::renderSpan(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    float* left = ownLeft;
    float* right = ownRight;
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    std::uint64_t own = xvProcessFlags::inputSilent | xvProcessFlags::outputSilent;
    if (voices)
    {
        // Fresh noise for every slot up to the last voice that reads noise (at most four).
        int slots = 0, position = 0;
        for (J5Voice* v = voices; v && position < noiseSlots; v = v->nextOfUser, ++position)
            if (static_cast<ElectricPianoVoice*>(v)->noiseOn)
                slots = position + 1;
        for (std::int64_t k = 0; k < frames; ++k)
            for (int j = 0; j < slots; ++j)
            {
                noiseBufferA[4 * k + j] = randomBipolar();
                noiseBufferB[4 * k + j] = randomBipolar();
            }
        noiseSlot = 0;
        own &= ~xvProcessFlags::outputSilent;
        for (J5Voice** link = &voices; *link;)
        {
            auto* v = static_cast<ElectricPianoVoice*>(*link);
            const int alive = renderVoice(v, left, right, frames, noiseBufferA + noiseSlot, noiseBufferB + noiseSlot);
            noiseSlot = (noiseSlot + 1) % noiseSlots;
            if (!alive)
            {
                *link = v->nextOfUser;
                v->nextOfUser = nullptr;
                returnVoice(v);
                reportVoiceEnded(v);
                continue;
            }
            link = &v->nextOfUser;
        }
    }
    else
        noiseSlot = 0;
    addDeclickOffset(left, right, frames, declickFactor);
    if (voices)
        own &= ~xvProcessFlags::inputSilent;
    // The master glide takes its target once within 1e-5, at the frame (not once per call).
    for (std::int64_t k = 0; k < frames; ++k)
    {
        if (std::fabs(masterLevel - masterGain) < 1e-5f)
            masterLevel = masterGain;
        masterLevel += (masterGain - masterLevel) * masterRate;
        left[k] *= masterLevel;
        right[k] *= masterLevel;
    }
    // The tremolo transforms the mixed voices where they are.
    float* mix[2] = {left, right};
    tremolo.process(mix, mix, frames, &own, 0);
    for (std::int64_t k = 0; k < frames; ++k)
    {
        out[0][offset + k] += left[k];
        out[1][offset + k] += right[k];
    }
    if (flags && !(own & xvProcessFlags::outputSilent))
        *flags &= ~(xvProcessFlags::outputSilent | xvProcessFlags::inputSilent | xvProcessFlags::outputUnset);
}
} // namespace Olvex::J5M
