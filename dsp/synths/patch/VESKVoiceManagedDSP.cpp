#include "VESKVoiceManagedDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
VESKVoiceManagedDSP::VESKVoiceManagedDSP(xvDSP_Parent* parentNode, xvStreamInfo* info) noexcept
    : J5VESKVoiceManagedInterface(parentNode, info)
{
}

VESKVoiceManagedDSP::~VESKVoiceManagedDSP()
{
    // The grants end with the node: give every voice back before the observer goes.
    while (J5Voice* v = voices)
        killVoice(v, nullptr);
}

// Event queue ----

void VESKVoiceManagedDSP::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    std::int64_t next = nextEventTime();
    const double position = streamInfo ? streamInfo->songPosition : 0.0;
    std::int64_t done = 0;
    for (;;)
    {
        const std::int64_t end = std::min(frames, next);
        if (end != done && end > done)
        {
            renderVoices(in, out, end - done, flags, offset + done);
            if (streamInfo)
                streamInfo->songPosition += static_cast<double>(end - done) * streamInfo->beatsPerSample;
            done = end;
        }
        if (frames <= next)
            break;
        dispatchNextEvent();
        next = nextEventTime();
    }
    if (streamInfo)
    {
        streamInfo->songPosition = position;
        streamInfo->advancePosition(static_cast<int>(frames));
    }
    shiftEventTimes(static_cast<std::int32_t>(frames));
}

void VESKVoiceManagedDSP::queueEvent(std::int32_t time, const xvEvent* event, std::int32_t length) noexcept
{
    if (!event || eventCount >= maxQueuedEvents)
        return;
    QueuedEvent& q = events[(eventReadIndex + eventCount) % maxQueuedEvents];
    q.time = time;
    q.event = xvEvent{};
    std::memcpy(&q.event, event, static_cast<std::size_t>(std::clamp(length, 0, 20)));
    ++eventCount;
}

void VESKVoiceManagedDSP::insertEvent(std::int32_t time, const xvEvent* event, std::int32_t length) noexcept
{
    if (!event || eventCount >= maxQueuedEvents)
        return;
    int at = 0;
    while (at < eventCount && events[(eventReadIndex + at) % maxQueuedEvents].time <= time)
        ++at;
    for (int i = eventCount; i > at; --i)
        events[(eventReadIndex + i) % maxQueuedEvents] = events[(eventReadIndex + i - 1) % maxQueuedEvents];
    QueuedEvent& q = events[(eventReadIndex + at) % maxQueuedEvents];
    q.time = time;
    q.event = xvEvent{};
    std::memcpy(&q.event, event, static_cast<std::size_t>(std::clamp(length, 0, 20)));
    ++eventCount;
}

std::int32_t VESKVoiceManagedDSP::nextEventTime() const noexcept
{
    return eventCount > 0 ? events[eventReadIndex].time : noEvent;
}

void VESKVoiceManagedDSP::dispatchNextEvent() noexcept
{
    if (eventCount <= 0)
        return;
    xvEvent e = events[eventReadIndex].event;
    eventReadIndex = (eventReadIndex + 1) % maxQueuedEvents;
    --eventCount;
    e.frameOffset = 0;
    inQueuedEvent = 1;
    processEvent(&e);
    inQueuedEvent = 0;
}

void VESKVoiceManagedDSP::shiftEventTimes(std::int32_t frames) noexcept
{
    for (int i = 0; i < eventCount; ++i)
        events[(eventReadIndex + i) % maxQueuedEvents].time -= frames;
}

bool VESKVoiceManagedDSP::findPendingNoteOff(std::int32_t time, int note) const noexcept
{
    for (int i = 0; i < eventCount; ++i)
    {
        const QueuedEvent& q = events[(eventReadIndex + i) % maxQueuedEvents];
        if (q.event.kind == 0x20 && q.event.data1 == note && q.time <= time)
            return true;
    }
    return false;
}

// Voices ----

bool VESKVoiceManagedDSP::mayStartVoice() noexcept
{
    std::int32_t granted = 0;
    if (observer)
        observer->notify(this, xvVoiceNotice::mayStart, voiceCost, &granted, 4, 0.0f);
    return granted == 1;
}

J5Voice* VESKVoiceManagedDSP::startVoice(std::int32_t note) noexcept
{
    float declick[2] = {declickLeft, declickRight};
    J5Voice* v = allocateVoice(0, declick);
    declickLeft = declick[0];
    declickRight = declick[1];
    if (!v)
        return nullptr;
    v->voiceId = nextVoiceId();
    v->level = 1.0f;
    v->note = note;
    v->cost = voiceCost;
    v->lastOutputLeft = v->lastOutputRight = 0.0f;
    if (observer)
        observer->notify(this, xvVoiceNotice::started, 0, &v->cost, 4, 0.0f);
    return v;
}

std::int32_t VESKVoiceManagedDSP::nextVoiceId() noexcept
{
    lastVoiceId = (lastVoiceId + 1) % 64;
    return lastVoiceId;
}

void VESKVoiceManagedDSP::stampVoice(J5VoiceStartRecord* record, bool retrigger) noexcept
{
    if (!record || !record->voice)
        return;
    record->voice->started = 1;
    if (retrigger)
        record->startStamp = record->voice->startStamp;
    else
        record->startStamp = record->voice->startStamp = ++startCounter;
    pendingStarts[(pendingCount + pendingReadIndex) % maxPendingStarts] = *record;
    ++pendingCount;
    hasPendingStarts = 1;
}

void VESKVoiceManagedDSP::startPendingVoices() noexcept
{
    while (pendingCount > 0)
    {
        startVoiceFromRecord(&pendingStarts[pendingReadIndex]);
        pendingReadIndex = (pendingReadIndex + 1) % maxPendingStarts;
        --pendingCount;
    }
    hasPendingStarts = 0;
}

void VESKVoiceManagedDSP::startVoiceFromRecord(const J5VoiceStartRecord*) noexcept {}

J5Voice* VESKVoiceManagedDSP::quietestVoice(float* levelOut) const noexcept
{
    J5Voice* best = nullptr;
    float bestLevel = 100000.0f;
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        if (v->level < bestLevel)
        {
            best = v;
            bestLevel = v->level;
        }
    if (levelOut)
        *levelOut = bestLevel;
    return best;
}

J5Voice* VESKVoiceManagedDSP::findVoiceById(std::int32_t id) const noexcept
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        if (v->voiceId == id)
            return v;
    return nullptr;
}

void VESKVoiceManagedDSP::freeQuietestVoice(std::int32_t urgency, bool force) noexcept
{
    float level = 0.0f;
    J5Voice* v = quietestVoice(&level);
    if (!v)
        return;
    const float bound = urgency == 0 ? 0.01f : urgency == 1 ? 0.1f : urgency == 2 ? 0.5f : INFINITY;
    if (level > bound)
        return;
    float sum[2] = {declickLeft, declickRight};
    if (!force && v->started == 0)
        killUnstampedVoice(v, sum);
    else
        killVoice(v, sum);
    declickLeft = sum[0];
    declickRight = sum[1];
}

void VESKVoiceManagedDSP::reportVoiceEnded(J5Voice* voice) noexcept
{
    if (voice->cost > 0 && observer)
        observer->notify(this, xvVoiceNotice::ended, 0, &voice->cost, 4, 0.0f);
    voice->cost = 0;
}

void VESKVoiceManagedDSP::killVoice(J5Voice* voice, float* outputSum) noexcept
{
    if (!voice)
        return;
    if (outputSum)
    {
        outputSum[0] += voice->getLastOutputLeft();
        outputSum[1] += voice->getLastOutputRight();
    }
    if (unlinkVoice(voice))
    {
        returnVoice(voice);
        reportVoiceEnded(voice);
    }
}

void VESKVoiceManagedDSP::killUnstampedVoice(J5Voice* voice, float* outputSum) noexcept
{
    VESKVoiceManagedDSP::killVoice(voice, outputSum);
}

void VESKVoiceManagedDSP::stealVoice(J5Voice* voice, float* outputSum) noexcept { killUnstampedVoice(voice, outputSum); }

void VESKVoiceManagedDSP::stealStartedVoice(J5Voice* voice, float* outputSum) noexcept { killVoice(voice, outputSum); }

void VESKVoiceManagedDSP::removeVoice(J5Voice* voice, float* outputSum) noexcept
{
    const bool ours = voice && owns(voice);
    J5VoiceUser::removeVoice(voice, outputSum);
    if (ours)
        reportVoiceEnded(voice);
}

void VESKVoiceManagedDSP::addDeclickOffset(float* left, float* right, std::int64_t frames, float factor) noexcept
{
    // Cleared at the frame it fades below 1e-6 (not at the call's end), so the calls' lengths
    // leave the samples alone.
    for (std::int64_t i = 0; i < frames; ++i)
    {
        left[i] += declickLeft;
        right[i] += declickRight;
        declickLeft *= factor;
        declickRight *= factor;
        if (std::fabs(declickLeft) < 1e-6f)
            declickLeft = 0.0f;
        if (std::fabs(declickRight) < 1e-6f)
            declickRight = 0.0f;
    }
    if (std::fabs(declickLeft) < 1e-6f)
        declickLeft = 0.0f;
    if (std::fabs(declickRight) < 1e-6f)
        declickRight = 0.0f;
}
} // namespace Olvex::J5M
