// MiniClone's event side: notes, controllers, pressure and bend; mono, poly and unison playing;
// pending start records; the 50 ms fade that replaces removal of an idle voice.

#include "MiniClone.h"

#include "dsp/core/NotePitch.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
static_assert(sizeof(MiniCloneVoiceStartRecord) <= sizeof(J5VoiceStartRecord::payload), "the record fits the base's payload");

void stampRecord(VESKVoiceManagedDSP& node, J5Voice* voice, const MiniCloneVoiceStartRecord& r, bool retrigger) noexcept
{
    J5VoiceStartRecord record;
    record.voice = voice;
    std::memcpy(record.payload, &r, sizeof r);
    node.stampVoice(&record, retrigger);
}
} // namespace

MiniCloneVoice* MiniClone::takeVoice(int note) noexcept
{
    MiniCloneVoice* v = startVoiceAs<MiniCloneVoice>(note);
    if (!v)
        return nullptr;
    v->engine = this;
    return v;
}

int MiniClone::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const xvEvent& e = *event;
    const int type = e.type();
    const std::int32_t offset = e.frameOffset;
    switch (type)
    {
    case 0x20:
    case 0x30:
    case 0x40:
    case 0x50:
    case 0x60:
        if (offset > 0)
        {
            // Deferred to its frame; an all-notes-off goes one frame early, before notes there.
            const std::int32_t at = type == 0x40 && e.data1 == 123 ? offset - 1 : offset;
            queueEvent(at, &e, type == 0x30 ? 16 : 8);
            return 1;
        }
        break;
    case 0x10:
    case 0x80:
    case 0xA0:
    case 0xB0:
    case 0xD0: break;
    default: return 0;
    }
    switch (type)
    {
    case 0x10:
        if (!canQueueVoiceStart() && !inQueuedEvent)
            return 1;
        if (unison)
        {
            bool sounding = false;
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                if (v->state > 1)
                {
                    sounding = true;
                    legatoTo(e, static_cast<MiniCloneVoice*>(v));
                }
            if (!sounding && startNote(e, 0.0f) && startNote(e, 0.24f))
                startNote(e, -0.24f);
        }
        else
            startNote(e, 0.0f);
        return 1;
    case 0x20:
    case 0x80:
        if (canQueueVoiceStart() || inQueuedEvent)
            noteOff(e);
        return 1;
    case 0x30:
    {
        const float b = e.bendSemitones();
        if (std::isfinite(b))
        {
            bend = b;
            pitchScale = ratioOfSemitones(b) / sampleRate;
        }
        return 1;
    }
    case 0x40:
    case 0xB0: controller(e.data1, e.data2); return 1;
    case 0x50:
    case 0xD0:
    {
        const float p = static_cast<float>(e.data1) * static_cast<float>(e.data1) * 6.200012e-5f + 1e-8f;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            static_cast<MiniCloneVoice*>(v)->sources[MiniCloneVoice::pressure] = p;
        return 1;
    }
    default: // 0x60, 0xA0
    {
        const float p = static_cast<float>(e.data2) * static_cast<float>(e.data2) * 6.200012e-5f + 1e-8f;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (e.data1 == 0 || v->note == e.data1)
                static_cast<MiniCloneVoice*>(v)->sources[MiniCloneVoice::pressure] = p;
        return 1;
    }
    }
}

void MiniClone::noteOff(const xvEvent& e) noexcept
{
    const int k = e.data1;
    const bool pedalForm = k >= 128;
    const int key = pedalForm ? k - 128 : k;
    xvEvent fallback;
    bool hasFallback = false;
    if (!pedalForm)
        if (const xvEvent* f = held.release(key))
        {
            fallback = *f;
            hasFallback = true;
        }
    for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
    {
        auto* v = static_cast<MiniCloneVoice*>(raw);
        if (v->note != key || (pedalForm ? v->state != 2 : v->state < 1))
            continue;
        if (v->startDelay != 0 || v->legatoCountdown != 0)
            continue;
        if (v->state > 1 && sustainPedal)
        {
            v->state = 2;
            continue;
        }
        if (hasFallback && (voiceCountSetting == 1 || unison))
        {
            // Back to the note still held, without retrigger.
            if (inQueuedEvent)
            {
                v->legatoCountdown = 0;
                v->setNote(fallback, 0, v->frequency * v->glideRatio, static_cast<float>(v->note) + v->glidePitchOffset,
                           v->detuneOffset);
                v->state = 4;
                v->updateTargets();
            }
            else
            {
                v->startDelay = 0;
                v->legatoCountdown = 0;
                MiniCloneVoiceStartRecord r;
                r.kind = MiniCloneVoiceStartRecord::legatoKind;
                r.event = fallback;
                r.engine = this;
                r.delay = 0;
                r.retrigger = 0.0f;
                stampRecord(*this, v, r, true);
                v->started = 0;
                v->legatoPending = 1;
            }
            continue;
        }
        v->startStamp = -1;
        v->release();
    }
}

void MiniClone::fadeVoice(J5Voice* voice) noexcept
{
    auto* v = static_cast<MiniCloneVoice*>(voice);
    v->startStamp = -1;
    v->state = 0;
    v->fade(1.5f);
}

void MiniClone::controller(int number, int value) noexcept
{
    switch (number)
    {
    case 1: setParameter(Param::modWheelParameter, Tolvane::unitOfSevenBits(value)); break;
    case 64:
        if (value > 63)
            sustainPedal = true;
        else if (sustainPedal)
        {
            sustainPedal = false;
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                if (v->state == 2)
                {
                    xvEvent up;
                    up.kind = 0x80;
                    up.data1 = static_cast<std::uint8_t>((v->note & 0x7F) + 128);
                    processEvent(&up);
                }
        }
        break;
    case 120:
        held.clear();
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            fadeVoice(v);
        break;
    case 121:
    {
        pitchScale = 1.0f / sampleRate;
        bend = 0.0f;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            static_cast<MiniCloneVoice*>(v)->sources[MiniCloneVoice::pressure] = 0.0f;
        xvEvent pedalUp;
        pedalUp.kind = 0xB0;
        pedalUp.data1 = 64;
        processEvent(&pedalUp);
        break;
    }
    case 123:
        for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
        {
            auto* v = static_cast<MiniCloneVoice*>(raw);
            if (v->startDelay == 0 && v->started == 0 && v->legatoPending == 0)
            {
                fadeVoice(v);
                held.release(v->note);
            }
        }
        break;
    default: break; // 7, 11 and the rest do not change the sound
    }
}

bool MiniClone::startNote(const xvEvent& event, float detune) noexcept
{
    const std::int32_t t = std::max(event.frameOffset, 0);
    const std::int32_t heldBefore = held.count();
    const bool full = voiceLimit != 0 && voiceCount == voiceLimit;
    const bool glide = glideMode == 2 || (glideMode == 1 && heldBefore > 0);
    if (full && glide)
    {
        J5Voice* target = nullptr;
        if (heldBefore < voiceLimit)
        {
            float level = 0.0f;
            J5Voice* quiet = quietestVoice(&level);
            if (quiet && quiet->state >= 2)
                target = quiet;
        }
        else
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                target = v; // the oldest
        if (target)
            return legatoTo(event, static_cast<MiniCloneVoice*>(target));
    }
    const float previousFrequency = glide ? lastFrequency : 0.0f;
    const float previousKey = glide ? static_cast<float>(lastNote) : static_cast<float>(event.data1);
    if (!mayStartVoice())
        return false;
    if (!held.push(&event))
        return false;
    MiniCloneVoice* v = takeVoice(event.data1);
    if (!v)
        return true;
    if (inQueuedEvent)
        v->start(event, this, t, previousFrequency, previousKey, detune);
    else
    {
        v->startDelay = t;
        v->legatoCountdown = 0;
        MiniCloneVoiceStartRecord r;
        r.kind = MiniCloneVoiceStartRecord::startKind;
        r.event = event;
        r.engine = this;
        r.delay = t + 1;
        r.previousFrequency = previousFrequency;
        r.retrigger = 0.0f;
        r.previousKey = previousKey;
        r.detune = detune;
        stampRecord(*this, v, r, false);
    }
    return true;
}

bool MiniClone::legatoTo(const xvEvent& event, MiniCloneVoice* voice) noexcept
{
    const std::int32_t t = std::max(event.frameOffset, 0);
    const bool again = voice->state < 2 || findPendingNoteOff(t, event.data1) || retrigger;
    if (!held.push(&event))
        return false;
    voice->stealLevel = 1000.0f; // the pool does not take a voice that is changing note
    if (inQueuedEvent)
        voice->applyLegato(event, t, again);
    else
    {
        MiniCloneVoiceStartRecord r;
        r.kind = MiniCloneVoiceStartRecord::legatoKind;
        r.event = event;
        r.engine = this;
        r.delay = t + 1;
        r.retrigger = again ? 1.0f : 0.0f;
        stampRecord(*this, voice, r, true);
        voice->started = 0;
        voice->legatoPending = 1;
    }
    return true;
}

void MiniClone::startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept
{
    if (!record || !record->voice || record->voice->startStamp != record->startStamp || !owns(record->voice))
        return; // stale: the voice was released or reused since
    MiniCloneVoiceStartRecord r;
    std::memcpy(&r, record->payload, sizeof r);
    auto* v = static_cast<MiniCloneVoice*>(record->voice);
    if (r.kind == MiniCloneVoiceStartRecord::legatoKind)
    {
        // A legato change for a voice whose own start never ran has nothing to change.
        if (!v->engine)
            return;
        v->applyLegato(r.event, r.delay, r.retrigger > 0.0f);
    }
    else
        v->start(r.event, this, r.delay, r.previousFrequency, r.previousKey, r.detune);
}

void MiniClone::killUnstampedVoice(J5Voice* voice, float*) noexcept
{
    if (!voice || !owns(voice))
        return;
    auto* v = static_cast<MiniCloneVoice*>(voice);
    v->startStamp = -1;
    v->state = 0;
    if (v->engine)
        v->fade(50.0f);
    else
        v->ampEnv.finished = 1; // never started: it leaves at the next render
}

void MiniClone::stealVoice(J5Voice* voice, float* outputSum) noexcept { killUnstampedVoice(voice, outputSum); }
} // namespace Olvex::J5M
