#include "AnaloguePoly.h"

#include "dsp/core/J5Random.h"
#include "dsp/synths/analoguepoly/AnaloguePolyVoice.h"

#include "dsp/synths/analoguepoly/AnaloguePolyConstants.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
using namespace AnaloguePolyConstants;

namespace
{
constexpr int expTableSize = 40000;

struct ExpTable
{
    float t[expTableSize];
    ExpTable() noexcept
    {
        for (int i = 0; i < expTableSize; ++i)
            t[i] = static_cast<float>(std::exp(i / 1000.0 - 20.0));
    }
};

/** What a start record carries after its age and voice. */
struct StartPayload
{
    std::int32_t kind;
    xvEvent event;
    AnaloguePoly* engine;
    std::int32_t delay;
    float glideSource;
    float retrigger;
};
static_assert(sizeof(StartPayload) <= sizeof(J5VoiceStartRecord::payload));
static_assert(std::is_trivially_copyable_v<StartPayload>);

J5VoiceStartRecord makeRecord(J5Voice* voice, const StartPayload& p) noexcept
{
    J5VoiceStartRecord r;
    r.voice = voice;
    std::memcpy(r.payload, &p, sizeof(p));
    return r;
}
} // namespace

// Tables ----

const float* AnaloguePoly::expTable() noexcept
{
    static const ExpTable table; // built once, by the first engine constructed
    return table.t;
}

float AnaloguePoly::tableExp(float v) noexcept
{
    // Exponents outside -20..20 are limited to the table instead of reading past it.
    // The last interpolation interval starts one entry before the end (a float near 40000 has no
    // room for a fraction below 39999, so the limit is a whole entry lower).
    constexpr float last = static_cast<float>(expTableSize - 2);
    float x = (v + 20.0f) * 1000.0f;
    x = x > 0.0f ? (x < last ? x : last) : 0.0f; // NaN to 0 as well
    const float* t = expTable();
    const int i = static_cast<int>(x);
    return t[i] + (t[i + 1] - t[i]) * (x - static_cast<float>(i));
}

float AnaloguePoly::driftValue(float c) noexcept
{
    const float x = std::fmod(c, 400.0f);
    const float y = std::fmod(c, 800.0f);
    const float z = std::fmod(1000.0f * std::sqrt(y > 400.0f ? 400.0f - x : x), 2.0f) - 1.0f;
    return ((1.0f - std::fabs(z)) * z * 4.0f + 1.0f) * 0.5f;
}

float AnaloguePoly::eqFrequencyHz(float normalised) noexcept
{
    static const float logRatio = std::log(10000.0f / 25.0f);
    return 25.0f * std::exp(normalised * logRatio);
}

// Construction ----

AnaloguePoly::AnaloguePoly(xvDSP_Parent* parentNode, xvStreamInfo* info) : VESKVoiceManagedDSP(parentNode, info)
{
    initRows();
    E.tempoOver960 = 0.125f;
    E.voiceLimit = 0;
    initParameters(rows, parameterCount, parameterCount);
    patch = J5PatchHost::get(parentNode);
    attach(patch);
    lastGlidePitch = 0.0f;
    bend = 0.0f;
    channelVolume = 1.0f;
    (void)expTable();
    NoiseGenerator noise;
    noise.init();
    for (float& v : noiseTable)
        v = noise.next16();
    lfoReference[0].sampleHoldIndex = 0;
    lfoReference[1].sampleHoldIndex = 50;
}

AnaloguePoly::~AnaloguePoly() = default;

// Stream and tempo ----

void AnaloguePoly::silenceAllVoices() noexcept
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        reportVoiceEnded(v);
    releaseAllVoices();
    if (observer)
        observer->notify(this, xvVoiceNotice::reset, -1, nullptr, 0, 0.0f);
}

bool AnaloguePoly::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    clearPendingStarts();
    silenceAllVoices();
    held.clear();
    pedal = false;
    modWheel = 0.0f;
    streamsSeeded = false;

    const float fs = streamRate(streamInfo);
    E.fs = fs;
    E.inverseFs = 1.0f / fs;
    E.fastRelease = declickDecay(fs);
    declickFactor = E.fastRelease;
    E.driftScale = fs * 500.0f / 44100.0f;
    E.logTwentyOverFs = std::log(20.0f / fs);
    E.logTenOverFs = std::log(10.0f / fs);
    E.logMiddleC = std::log(261.62558f / fs);
    E.eqSmoothing = 10.0f / fs;
    E.eqDriveSmoothing = 0.01f;

    for (LfoReference& l : lfoReference)
    {
        l.phase = 0.0f;
        l.driftCountdown = l.driftSamples = 0;
        l.driftPrevious = l.driftNext = l.driftCounter = 0.0f;
    }
    E.lfoRecompute[0] = E.lfoRecompute[1] = true;

    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, getParameter(i));
    setVoiceLimit(E.voiceLimit);
    reconfigure = false; // the voice limit is in place and every voice is already gone
    return true;
}

void AnaloguePoly::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    if (!streamInfo)
        return;
    E.tempoOver960 = static_cast<float>(streamInfo->tempo * 0.0625 / 60.0);
    recomputeLfoRate(0);
    recomputeLfoRate(1);
    if ((mask & 0x04) || ((mask & 0x08) && std::fabs(positionChange) > 1.5))
    {
        const double p = std::fabs(streamInfo->songPosition * streamInfo->samplesPerBeat);
        for (int k = 0; k < 2; ++k)
        {
            lfoReference[k].phase = static_cast<float>(std::fmod(E.lfoIncrement[k] * p, 2.0));
            lfoReference[k].driftCounter = static_cast<float>(std::fmod(p, 2.0));
        }
        const double sincebar = streamInfo->songPosition - streamInfo->barStart;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
        {
            auto* voice = static_cast<AnaloguePolyVoice*>(v);
            for (int k = 0; k < 2; ++k)
                if (voice->lfo[k].sync)
                {
                    const double b = E.lfoBeats[k];
                    voice->lfo[k].phase = static_cast<float>(2.0 * std::fmod(sincebar, b) / b - 1.0);
                }
        }
    }
}

// Events ----

AnaloguePolyVoice* AnaloguePoly::head() const noexcept { return static_cast<AnaloguePolyVoice*>(voices); }

AnaloguePolyVoice* AnaloguePoly::takeVoice(int key) noexcept
{
    return startVoiceAs<AnaloguePolyVoice>(key);
}

void AnaloguePoly::retakeHead(const xvEvent& e, std::int32_t delay, bool retrigger) noexcept
{
    AnaloguePolyVoice* h = head();
    if (!h)
        return;
    if (inQueuedEvent)
    {
        h->retake(e, delay, retrigger);
        return;
    }
    if (!hasPendingStartRoom())
        return;
    J5VoiceStartRecord record = makeRecord(h, {retakeKind, e, this, delay, -1000.0f, retrigger ? 1.0f : 0.0f});
    stampVoice(&record, true);
    h->retakePending = 1;
}

void AnaloguePoly::noteStart(const xvEvent& e) noexcept
{
    if (!hasPendingStartRoom() && !inQueuedEvent)
        return;
    const std::int32_t o = e.frameOffset;
    const int key = e.data1;
    if (E.voiceLimit == 1)
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (v->state != 0)
            {
                held.push(&e);
                const bool t = v->state < 2 || findPendingNoteOff(o, key) || E.retrigger;
                retakeHead(e, inQueuedEvent ? o : o + 1, t);
                return;
            }

    float glideSource = -1000.0f;
    if (E.glideAll)
    {
        const float wanted = static_cast<float>(key + e.intAt(8));
        float best = 99999.0f;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
        {
            const float d = (static_cast<float>(v->note) - wanted) * (static_cast<float>(v->note) - wanted);
            if (d < best)
            {
                best = d;
                lastGlidePitch = static_cast<AnaloguePolyVoice*>(v)->getCurrentPitch();
            }
        }
        glideSource = lastGlidePitch;
    }

    if (!mayStartVoice())
        return;
    held.push(&e);
    AnaloguePolyVoice* v = takeVoice(key);
    if (!v)
        return;
    if (inQueuedEvent)
    {
        v->start(e, this, o, glideSource);
        return;
    }
    v->startDelay = o;
    v->retakeDelay = 0;
    J5VoiceStartRecord record = makeRecord(v, {startKind, e, this, o + 1, glideSource, 0.0f});
    stampVoice(&record, false);
}

void AnaloguePoly::noteEnd(const xvEvent& e) noexcept
{
    if (!hasPendingStartRoom() && !inQueuedEvent)
        return;
    int key = e.data1;
    const bool pedalRelease = key >= 128;
    xvEvent fallback;
    bool hasFallback = false;
    if (pedalRelease)
        key -= 128;
    else if (const xvEvent* f = held.release(key))
    {
        fallback = *f;
        hasFallback = true;
    }
    for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
    {
        auto* v = static_cast<AnaloguePolyVoice*>(raw);
        if (v->note != key || v->state <= 0 || (pedalRelease && v->state != 2) || v->startDelay != 0 || v->retakeDelay != 0)
            continue;
        if (v->state >= 2 && pedal)
            v->state = 2;
        else if (hasFallback && E.voiceLimit == 1)
        {
            held.push(&fallback);
            fallback.frameOffset = 0;
            retakeHead(fallback, 0, E.retrigger);
        }
        else
            v->release();
    }
}

void AnaloguePoly::controllerChange(int number, int value) noexcept
{
    switch (number)
    {
    case 1: modWheel = Tolvane::unitOfSevenBits(value); break;
    case 7:
    case 11:
        channelVolume = static_cast<float>(value) * 0.007874016f;
        E.volumeAmp = E.ampLevel * channelVolume;
        break;
    case 64:
        if (value > 63)
            pedal = true;
        else if (pedal)
        {
            pedal = false;
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                if (v->state == 2)
                {
                    xvEvent up;
                    up.kind = 0x80;
                    up.data1 = static_cast<std::uint8_t>((v->note & 0x7F) | 0x80);
                    processEvent(&up);
                }
        }
        break;
    case 120:
        held.clear();
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            static_cast<AnaloguePolyVoice*>(v)->kill();
        break;
    case 121:
    {
        bend = bendOffset * semitone;
        channelVolume = 1.0f;
        E.volumeAmp = E.ampLevel;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            static_cast<AnaloguePolyVoice*>(v)->pressure = 0.0f;
        xvEvent pedalUp;
        pedalUp.kind = 0xB0;
        pedalUp.data1 = 64;
        processEvent(&pedalUp);
        break;
    }
    case 123:
        for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
        {
            auto* v = static_cast<AnaloguePolyVoice*>(raw);
            if (v->startDelay == 0 && v->started == 0 && v->retakePending == 0)
            {
                v->kill();
                held.remove(v->note);
            }
        }
        break;
    default: break;
    }
}

int AnaloguePoly::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const int kind = event->type();
    if (kind < 0x10 || kind > 0xDF || kind == 0x70 || kind == 0x90 || kind == 0xC0)
        return 0;
    if (kind >= 0x20 && kind <= 0x60 && event->frameOffset > 0)
    {
        std::int32_t time = event->frameOffset;
        if (kind == 0x40 && event->data1 == 123)
            --time; // all notes off lands before the notes starting at its frame
        queueEvent(time, event, kind == 0x30 ? 16 : 8);
        return 1;
    }
    switch (kind)
    {
    case 0x10: noteStart(*event); break;
    case 0x20:
    case 0x80: noteEnd(*event); break;
    case 0x30:
    {
        bendOffset = event->floatAt(12);
        const float newBend = event->bendSemitones() * semitone;
        bend = std::isfinite(newBend) ? newBend : 0.0f;
        break;
    }
    case 0x40:
    case 0xB0: controllerChange(event->data1, event->data2); break;
    case 0x50:
    case 0xD0:
    case 0x60:
    case 0xA0:
    {
        const bool channel = kind == 0x50 || kind == 0xD0;
        const float p = static_cast<float>(channel ? event->data1 : event->data2);
        const float value = p * p * 6.200012e-5f + 1e-8f;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (channel || event->data1 == 0 || v->note == event->data1)
                static_cast<AnaloguePolyVoice*>(v)->pressure = value;
        break;
    }
    default: break;
    }
    return 1;
}

void AnaloguePoly::startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept
{
    // A record whose voice was taken meanwhile (by this engine for another note, or by another
    // pool user) is stale.
    if (!record || !record->voice || record->voice->owner != this || record->voice->startStamp != record->startStamp)
        return;
    StartPayload p;
    std::memcpy(&p, record->payload, sizeof(p));
    auto* v = static_cast<AnaloguePolyVoice*>(record->voice);
    if (p.kind == startKind)
        v->start(p.event, this, p.delay, p.glideSource);
    else if (p.kind == retakeKind)
        v->retake(p.event, p.delay, p.retrigger > 0.0f);
}

std::uint64_t AnaloguePoly::nextVoiceSeed() noexcept
{
    if (!streamsSeeded)
    {
        streamsSeeded = true;
        voiceSeeds.seed(static_cast<std::uint64_t>(randomUnipolar() * 8388608.0f));
    }
    return voiceSeeds.next();
}

// Rendering ----

void AnaloguePoly::renderVoices(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (pendingCount > 0)
        startPendingVoices();
    if (reconfigure)
    {
        clearPendingStarts();
        silenceAllVoices();
        setVoiceLimit(E.voiceLimit);
        reconfigure = false;
    }
    if (!out || !out[0] || !out[1] || frames <= 0)
        return;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    for (J5Voice* raw = voices; raw;)
    {
        J5Voice* next = raw->nextOfUser;
        if (!static_cast<AnaloguePolyVoice*>(raw)->render(left, right, frames))
        {
            unlinkVoice(raw);
            reportVoiceEnded(raw);
            returnVoice(raw);
        }
        raw = next;
    }
    addDeclickOffset(left, right, frames, declickFactor);
    advanceLfoReferences(frames);
}

void AnaloguePoly::advanceLfoReferences(std::int64_t frames) noexcept
{
    const std::int32_t tick = std::max(1, static_cast<int>(E.fs * 0.001f));
    for (int k = 0; k < 2; ++k)
    {
        LfoReference& l = lfoReference[k];
        if (E.lfoShape[k] == 6)
        {
            std::int64_t left = frames;
            while (left > 0)
            {
                if (l.driftSamples <= 0)
                    l.driftSamples = tick;
                const std::int64_t step = std::min<std::int64_t>(left, l.driftSamples);
                l.driftSamples -= static_cast<std::int32_t>(step);
                left -= step;
                if (l.driftSamples == 0)
                {
                    if (l.driftCountdown < 1)
                    {
                        l.driftCountdown = E.lfoDriftStep[k];
                        l.driftPrevious = l.driftNext;
                        l.driftNext = driftValue(l.driftCounter);
                        l.driftCounter += 1.0f;
                    }
                    --l.driftCountdown;
                }
            }
            continue;
        }
        double unwrapped;
        if (!E.lfoSync[k])
        {
            unwrapped = static_cast<double>(l.phase) + static_cast<double>(frames) * E.lfoIncrement[k];
            l.phase = static_cast<float>(std::fmod(unwrapped, 2.0));
        }
        else
        {
            const double b = E.lfoBeats[k];
            const double beats = streamInfo ? streamInfo->songPosition - streamInfo->barStart +
                                                  static_cast<double>(frames) * streamInfo->beatsPerSample
                                            : 0.0;
            unwrapped = 2.0 * beats / b;
            l.phase = static_cast<float>(2.0 * std::fmod(beats, b) / b);
        }
        if (std::isfinite(unwrapped) && unwrapped > 0.0)
            l.sampleHoldIndex = static_cast<std::int32_t>((l.sampleHoldIndex + static_cast<std::int64_t>(std::fmod(unwrapped / 2.0, 512.0))) % noiseTableSize);
    }
}
} // namespace Olvex::J5M
