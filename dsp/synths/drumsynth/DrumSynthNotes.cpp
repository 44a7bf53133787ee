// DrumSynth note handling: which hits start in which mode, release, choke, glide and the
// hand-over of a cut recording to the background voice.

#include "DrumSynth.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
struct StartPayload
{
    std::int32_t key, velocity, mode, delay;
    float gain, ratio;
};

constexpr std::uint8_t hitMarker = 0x70;
} // namespace

bool DrumSynth::cacheable(const DrumSound& s) const noexcept
{
    if (s.on[DrumLayer::MK9])
        return false;
    for (int i = 0; i < 2; ++i)
        if (s.on[DrumLayer::MGn + i] && s.grain[i].GrainMode == 1)
            return false;
    return true;
}

bool DrumSynth::glideHoldsVoice(const DrumSound& s) const noexcept
{
    return s.on[DrumLayer::MK9] && !s.glideOff && currentInstrument == 0 && s.chromatic;
}

int DrumSynth::processEvent(const xvEvent* e) noexcept
{
    if (!e)
        return 1;
    adoptPending();
    const int type = e->kind & 0xF0;
    switch (type)
    {
    case 0x10:
        if (!kitLoaded.load(std::memory_order_acquire))
            break;
        if (e->data2 == 0)
            noteOff(e->data1);
        else
            startNote(*e);
        break;
    case 0x20:
        if (e->frameOffset > 0)
            queueEvent(e->frameOffset, e, 8);
        else if (e->data2 == 0)
            noteOff(e->data1);
        break;
    case 0x80:
        if (e->data2 == 0)
            noteOff(e->data1);
        break;
    case 0x40:
    case 0xB0:
        if (type == 0x40 && e->frameOffset > 0)
        {
            queueEvent(e->data1 == 123 ? e->frameOffset - 1 : e->frameOffset, e, 8);
            break;
        }
        if (e->data1 == 120 || e->data1 == 123)
        {
            for (J5Voice* v = voices; v; v = v->nextOfUser)
            {
                auto* voice = static_cast<Voice*>(v);
                if (e->data1 == 120 || voice->hit.startDelay <= 0)
                    chokeVoice(voice);
            }
            if (recordingArmed && !backgroundBusy)
            {
                recordingArmed = 0;
                cacheComplete = 0;
            }
        }
        break;
    case hitMarker:
    {
        if (e->data1 != lastSerial)
            break;
        const bool keepHeld = glideHoldsVoice(*live);
        for (J5Voice* v = voices; v; v = v->nextOfUser)
        {
            auto* voice = static_cast<Voice*>(v);
            if (voice->hit.serial == e->data1 || (keepHeld && voice->hit.held))
                continue;
            if (voice->hit.mode == 0)
                handOver(voice, false);
            if (voice->state >= 2)
                releaseVoice(voice, true);
        }
        break;
    }
    default: break;
    }
    return 1;
}

void DrumSynth::startNote(const xvEvent& e) noexcept
{
    const int key = e.data1;
    const int velocity = e.data2;
    const std::int32_t offset = e.frameOffset;
    const float gain = e.floatAt(16);
    const DrumSound& s = *live;
    const bool glideMode = glideHoldsVoice(s);

    // New-hit release; with a later offset the hit marker does it on time.
    if (offset <= 0)
        for (J5Voice* v = voices; v; v = v->nextOfUser)
        {
            auto* voice = static_cast<Voice*>(v);
            if (glideMode && voice->hit.held)
                continue;
            if (voice->hit.mode == 0)
                handOver(voice, true);
            releaseVoice(voice, true);
        }

    if (s.velocity2Target > 0 && s.velocity2Target <= 8)
    {
        const std::uint8_t keep = parametersChanged;
        const float a = s.velocity2Amount;
        const float v = Tolvane::unitOfSevenBits(velocity);
        const float sv = a > 0.0f ? v - 1.0f : 1.0f - v;
        applyMacro(s.velocity2Target - 1, std::clamp(sv * std::fabs(a) + storedValue(7 + s.velocity2Target), 0.0f, 1.0f));
        parametersChanged = keep;
    }

    const int semitone = std::clamp(key - 36, -24, 24);
    const float ratio = s.chromatic ? std::pow(1.0594631f, static_cast<float>(semitone)) : 1.0f;
    const bool pitched = s.on[DrumLayer::K] || s.on[DrumLayer::MK9] || s.on[DrumLayer::MKt] || s.on[DrumLayer::MKt2] ||
                         s.on[DrumLayer::MRm];
    if (semitone != lastSemitone && pitched)
        parametersChanged = 1;
    if (s.velocity2Target > 0 && velocity != lastVelocity)
        parametersChanged = 1;

    if (glideMode)
    {
        for (J5Voice* v = voices; v; v = v->nextOfUser)
        {
            auto* voice = static_cast<Voice*>(v);
            const DrumHit& h = voice->hit;
            if (h.mode == 1 && h.held && h.startDelay <= 0 && h.glideCountdown == 0 &&
                !findPendingNoteOff(offset, voice->note))
            {
                glideVoice(voice, key, ratio, offset);
                glidingNote = key;
                return;
            }
        }
        if (glidingNote >= 0 && !findPendingNoteOff(offset, glidingNote))
            return;
    }
    if (s.on[DrumLayer::MK9])
        glidingNote = key;
    lastSemitone = semitone;
    lastVelocity = velocity;

    int mode;
    std::int32_t cost;
    if (cacheLength > 0 && !parametersChanged && cacheComplete)
    {
        mode = 3;
        cost = replayCost;
    }
    else
    {
        for (J5Voice* v = voices; v; v = v->nextOfUser)
        {
            auto* voice = static_cast<Voice*>(v);
            if (voice->hit.mode == 0)
            {
                handOver(voice, true);
                voice->hit.mode = 1;
            }
        }
        cost = voiceCost;
        mode = cacheable(s) && !backgroundBusy && cacheCapacity > 0 ? 0 : 1;
    }

    // Allocation ----
    if (!inQueuedEvent && !canQueueVoiceStart())
        return;
    const std::int32_t saved = voiceCost;
    voiceCost = cost;
    if (!mayStartVoice())
    {
        voiceCost = saved;
        return;
    }
    Voice* voice = startVoiceAs<Voice>(key);
    voiceCost = saved;
    if (!voice)
        return;
    DrumHit& h = voice->hit;
    h.synth = this;
    h.content = nullptr;
    if (inQueuedEvent)
    {
        if (mode == 0)
        {
            parametersChanged = 1; // not armed: the next hit records again
            cacheComplete = 0;
        }
        startHit(voice, key, velocity, gain, mode, 0, ratio);
        return;
    }
    voice->state = 4;
    h.startDelay = offset;
    h.held = 1;
    h.glideTarget = -1;
    h.mode = mode;
    h.serial = nextSerial;
    h.startPending = 1;
    h.releasedWhilePending = 0;
    J5VoiceStartRecord record;
    record.voice = voice;
    const StartPayload payload{key, velocity, mode, offset, gain, ratio};
    std::memcpy(record.payload, &payload, sizeof(payload));
    stampVoice(&record, false);
    if (mode == 0)
    {
        parametersChanged = 0;
        cacheComplete = 0;
        recordingArmed = 1;
        recordingInForeground = 1;
        recordingCut = 0;
    }
    xvEvent marker;
    marker.kind = hitMarker;
    marker.data1 = nextSerial;
    insertEventByTime(offset, &marker, 2);
    lastSerial = nextSerial;
    nextSerial = static_cast<std::uint8_t>((nextSerial + 1) % 100);
}

void DrumSynth::noteOff(int key) noexcept
{
    const DrumSound& s = *live;
    if (!voices && glidingNote == key)
        glidingNote = -1;
    for (J5Voice* v = voices; v; v = v->nextOfUser)
    {
        auto* voice = static_cast<Voice*>(v);
        DrumHit& h = voice->hit;
        const bool settled = h.startDelay <= 0 && h.glideCountdown == 0;
        if (!s.oneShot && voice->note == key && settled)
        {
            if (h.mode == 0)
                handOver(voice, false);
            releaseVoice(voice, false);
        }
        if ((voice->note == key || h.glideTarget == key) && settled)
        {
            h.held = 0;
            glidingNote = -1;
        }
    }
}

void DrumSynth::releaseVoice(Voice* voice, bool forNewHit) noexcept
{
    DrumHit& h = voice->hit;
    // A hit released before its start record ran would be revived by it: the start applies
    // the release again, as when the release comes after the start.
    if (h.startPending)
        h.releasedWhilePending = forNewHit ? 1 : 2;
    if (h.mode == 0)
    {
        h.mode = 1;
        recordingCut = 1;
    }
    voice->state = 1;
    std::fill(std::begin(h.tail), std::end(h.tail), std::uint8_t{1});
    std::fill(std::begin(h.hold), std::end(h.hold), 0.0f);
    h.replayFade = releaseFactor;
    for (int l = 0; l < DrumLayer::count; ++l)
    {
        const bool kick = l == DrumLayer::K || l == DrumLayer::MK9;
        float& d = h.decay[l];
        if (l == DrumLayer::MRm)
            d = 0.99f;
        if (forNewHit)
            d = kick ? 0.95f : 0.99f;
        else
            d = kick ? releaseFactor : std::min(d, releaseFactor);
    }
}

void DrumSynth::chokeVoice(Voice* voice) noexcept
{
    DrumHit& h = voice->hit;
    voice->startStamp = -1;
    if (h.mode == 0)
    {
        h.mode = 1;
        recordingCut = 1;
    }
    std::fill(std::begin(h.tail), std::end(h.tail), std::uint8_t{1});
    voice->state = 0;
    h.replayFade = 0.95f;
    std::fill(std::begin(h.decay), std::end(h.decay), 0.95f);
    std::fill(std::begin(h.hold), std::end(h.hold), 0.0f);
}

void DrumSynth::glideVoice(Voice* voice, int note, float ratio, std::int32_t frameOffset) noexcept
{
    DrumHit& h = voice->hit;
    if (frameOffset <= 0)
    {
        if (h.mode == 0)
            recordingCut = 1;
        h.mode = 1;
        h.glideTarget = note;
        DrumKick9Model::retune(h.kick9, live->glideCoefficient, ratio);
        return;
    }
    h.glideCountdown = frameOffset;
    h.pendingGlideRatio = ratio;
    h.pendingGlideNote = note;
}

void DrumSynth::handOver(Voice* voice, bool askObserver) noexcept
{
    DrumHit& h = voice->hit;
    if (backgroundBusy || cacheComplete || !background)
    {
        h.mode = 1;
        recordingCut = 1;
        return;
    }
    if (h.startPending || h.startDelay > 0)
    {
        chokeVoice(voice);
        recordingInForeground = 0;
        return;
    }
    std::int32_t cost = 0;
    if (askObserver)
    {
        std::int32_t half = voiceCost / 2;
        std::int32_t granted = 0;
        if (observer)
            observer->notify(this, 4, half, &granted, 4, 0.0f);
        if (granted != 1)
        {
            h.mode = 1;
            recordingCut = 1;
            return;
        }
        observer->notify(this, 5, 0, &half, 4, 0.0f);
        cost = half;
    }
    Voice& b = *background;
    b.hit = h;
    b.note = voice->note;
    b.state = voice->state;
    b.voiceId = nextVoiceId();
    b.cost = cost;
    b.hit.mode = 2;
    backgroundBusy = &b;
    recordingInForeground = 0;
    h.mode = 1;
}

void DrumSynth::killUnstampedVoice(J5Voice* voice, float* /*outputSum*/) noexcept
{
    if (voice)
        chokeVoice(static_cast<Voice*>(voice));
}

void DrumSynth::stealVoice(J5Voice* voice, float* outputSum) noexcept { killUnstampedVoice(voice, outputSum); }

void DrumSynth::removeVoice(J5Voice* voice, float* outputSum) noexcept
{
    if (voice)
        voice->startStamp = -1;
    VESKVoiceManagedDSP::removeVoice(voice, outputSum);
}
} // namespace Olvex::J5M
