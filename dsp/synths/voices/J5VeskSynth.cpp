#include "dsp/synths/voices/J5VeskSynth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Olvex::J5M
{
namespace
{
// Depth of process calls on this thread: a state-load wait from inside a render would never end.
thread_local int renderDepth = 0;

void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

/** The serial, then the next one (wrapping rather than overflowing on a very long run). */
std::int32_t takeSerial(std::int32_t& serial) noexcept
{
    const std::int32_t taken = serial;
    serial = static_cast<std::int32_t>(static_cast<std::uint32_t>(serial) + 1u);
    return taken;
}

constexpr std::int32_t keyBegin = fourCC("opbs");

/** Counts an audio-thread call in flight for its whole duration, so a state load can wait
    until none runs; the count goes up before the suspended flag is read (both sequentially
    consistent), so a call either sees the flag or is waited for. */
class InFlight
{
public:
    explicit InFlight(std::atomic<std::int64_t>& c) noexcept : count(c) { count.fetch_add(1, std::memory_order_seq_cst); }
    ~InFlight() { count.fetch_sub(1, std::memory_order_seq_cst); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::atomic<std::int64_t>& count;
};
constexpr std::int32_t keyApply = fourCC("opas");
} // namespace

void J5StreamCopy::copyFrom(const xvStreamInfo& info) noexcept
{
    sampleRate = info.sampleRate;
    inverseSampleRate = info.inverseSampleRate;
    blockSize = info.blockSize;
    inputChannels = info.inputChannels;
    outputChannels = info.outputChannels;
    songPosition = info.songPosition;
    barStart = info.barStart;
    beatsPerBar = info.beatsPerBar;
    tempo = info.tempo;
    beatsPerSample = info.beatsPerSample;
    samplesPerBeat = info.samplesPerBeat;
    playing = info.playing;
}

// Construction ----

template <unsigned long N, unsigned long M>
J5VeskSynth<N, M>::J5VeskSynth(xvDSP_Parent* parentNode, xvStreamInfo* info, std::int32_t cost)
    : J5VESKVoiceManagedInterface(parentNode, info), voiceCost(cost)
{
    // The release step divides by the cost: a cost below 1 is refused.
    assert(cost >= 1 && "a voice cost below 1 cannot be given back");
    if (voiceCost < 1)
        voiceCost = 1;
    using Self = J5VeskSynth<N, M>;
    noteQueue = std::make_unique<TimeStampedQueue<J5NoteOn, 128ul>>(
        [](void* s, const J5NoteOn& ev) noexcept {
            auto* self = static_cast<Self*>(s);
            if (ev.velocity != 0 && ev.kind == 0x10)
                self->noteOn(ev);
            else
                self->noteOff(ev);
        },
        this);
    controllerQueue = std::make_unique<TimeStampedQueue<J5MIDICC, 128ul>>(
        [](void* s, const J5MIDICC& ev) noexcept { static_cast<Self*>(s)->handleController(ev); }, this);
    keyPressureQueue = std::make_unique<TimeStampedQueue<J5KeyPressure, 128ul>>(
        [](void* s, const J5KeyPressure& ev) noexcept { static_cast<Self*>(s)->keyPressure(ev); }, this);
    channelPressureQueue = std::make_unique<TimeStampedQueue<J5Aftertouch, 128ul>>(
        [](void* s, const J5Aftertouch& ev) noexcept { static_cast<Self*>(s)->channelPressure(ev); }, this);
    pitchQueue = std::make_unique<TimeStampedQueue<J5Pitch, 128ul>>(
        [](void* s, const J5Pitch& ev) noexcept { static_cast<Self*>(s)->pitchBend(ev); }, this);
    queues[queueCount++] = noteQueue.get();
    queues[queueCount++] = controllerQueue.get();
    queues[queueCount++] = keyPressureQueue.get();
    queues[queueCount++] = channelPressureQueue.get();
    queues[queueCount++] = pitchQueue.get();
    if constexpr (M > 0)
    {
        ownedPool = std::make_unique<UnisonVoiceManager<N, M>>(&embeddedPool);
        activePool = ownedPool.get();
    }
    if (info)
        streamCopy.copyFrom(*info);
}

template <unsigned long N, unsigned long M>
J5VeskSynth<N, M>::~J5VeskSynth() = default;

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::setUnisonCount(std::int64_t count) noexcept
{
    if constexpr (M > 0)
        static_cast<UnisonVoiceManager<N, M>*>(ownedPool.get())->unisonCount = count;
    else
        (void)count;
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::notifyObserver(std::int32_t kind, std::int32_t index, const void* data, std::int32_t size) noexcept
{
    if (observer)
        observer->notify(this, kind, index, data, size, 0.0f);
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::returnGrant() noexcept
{
    const std::int32_t cost = voiceCost;
    notifyObserver(xvVoiceNotice::ended, 0, &cost, 4);
}

// Intake ----

template <unsigned long N, unsigned long M>
int J5VeskSynth<N, M>::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const int kind = event->kind;
    if (kind < 0x10 || kind > 0x6F)
        return 0;
    // While a state load runs, the reset it ends with would drop whatever is queued now, and
    // the held notes and queues are being cleared: take nothing in (note starts are refused).
    const InFlight inFlight(rendersInFlight);
    if (suspended.load(std::memory_order_seq_cst))
        return kind < 0x20 ? 0 : 1;
    // A note start of velocity 0 is a note stop: it takes no grant that nothing would give back.
    const int group = (kind < 0x20 && event->data2 == 0) ? 1 : (kind - 0x10) / 16;
    switch (group)
    {
    case 0: // note start
    {
        // Stamp a copy: the caller's record is const and stays as it was.
        xvEvent stamped = *event;
        const std::int32_t t = event->frameOffset;
        stamped.frameOffset = takeSerial(eventSerial);
        if (!heldNotes.push(&stamped))
            return 0;
        if (!observer)
            return 0;
        std::int32_t answer = 0;
        notifyObserver(xvVoiceNotice::mayStart, voiceCost, &answer, 4);
        if (answer != 1)
            return 0;
        const std::int32_t cost = voiceCost;
        notifyObserver(xvVoiceNotice::started, 0, &cost, 4);
        J5NoteOn note;
        std::memcpy(static_cast<void*>(&note), &stamped, sizeof note);
        if (!noteQueue->push(t, note))
            returnGrant(); // no room: the grant goes back at once
        return 1;
    }
    case 1: // note stop
    {
        J5NoteOn off;
        off.kind = 0x20;
        off.key = event->data1;
        off.velocity = event->data2;
        off.index = event->spare;
        off.serial = takeSerial(eventSerial);
        noteQueue->push(event->frameOffset, off);
        return 1;
    }
    case 2:
    {
        J5Pitch p;
        std::memcpy(static_cast<void*>(&p), event, sizeof p);
        pitchQueue->push(event->frameOffset, p);
        return 1;
    }
    case 3:
    {
        J5MIDICC cc;
        std::memcpy(static_cast<void*>(&cc), event, sizeof cc);
        const J5MIDICC& last = controllerQueue->lastPushed.event;
        // The last-pushed time is -1 only before the first push: that change is always queued.
        if (controllerQueue->lastPushed.time != -1 && last.controller == cc.controller && last.value == cc.value)
            return 1;
        controllerQueue->push(event->frameOffset, cc);
        return 1;
    }
    case 4:
    {
        J5Aftertouch a;
        std::memcpy(static_cast<void*>(&a), event, sizeof a);
        channelPressureQueue->push(event->frameOffset, a);
        return 1;
    }
    default:
    {
        J5KeyPressure k;
        std::memcpy(static_cast<void*>(&k), event, sizeof k);
        keyPressureQueue->push(event->frameOffset, k);
        return 1;
    }
    }
}

// Block loop ----

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const InFlight inFlight(rendersInFlight);
    ++renderDepth;
    noteOnFrame = -1;
    bool sounded = false;
    if (suspended.load(std::memory_order_seq_cst))
    {
        float l = lastOutput[0], r = lastOutput[1];
        for (std::int64_t i = 0; i < frames; ++i)
        {
            l *= 0.89f;
            r *= 0.89f;
            out[0][offset + i] = l;
            out[1][offset + i] = r;
        }
        lastOutput[0] = l;
        lastOutput[1] = r;
        sounded = l * l + r * r >= 1e-10f;
    }
    else
    {
        if (streamInfo)
            streamCopy.copyFrom(*streamInfo);
        // The block renders into the engine's own buffers and is added to the caller's at the
        // end (a longer call than the block size renders in place, as a lone engine may).
        const std::int64_t capacity = static_cast<std::int64_t>(ownOutput.size() / 2);
        const bool own = frames > 0 && frames <= capacity && out && out[0] && out[1];
        float* target[2] = {out ? out[0] : nullptr, out ? out[1] : nullptr};
        std::int64_t start = offset;
        float* shiftedIn[2] = {nullptr, nullptr};
        float** input = in;
        if (own)
        {
            target[0] = ownOutput.data();
            target[1] = ownOutput.data() + capacity;
            std::fill_n(target[0], frames, 0.0f);
            std::fill_n(target[1], frames, 0.0f);
            start = 0;
            if (in && in[0] && in[1])
            {
                shiftedIn[0] = in[0] + offset;
                shiftedIn[1] = in[1] + offset;
                input = shiftedIn;
            }
        }
        framesRendered = 0;
        std::int32_t p = 0;
        std::int64_t remaining = frames;
        std::int64_t w = start;
        while (remaining != 0)
        {
            std::int32_t best = QueueInterface::noEventTime;
            QueueInterface* due = nullptr;
            for (int q = 0; q < queueCount; ++q)
            {
                const std::int32_t t = queues[q]->nextTime();
                if (t < best)
                {
                    best = t;
                    due = queues[q];
                }
            }
            std::int64_t s = due ? static_cast<std::int64_t>(best) - p : remaining;
            if (s > remaining)
            {
                s = remaining;
                due = nullptr;
            }
            if (s >= 0 && due)
                p = best;
            const std::int64_t n = s > 0 ? s : 0;
            if (s <= 0)
                sounded = true; // an event due at or before this frame counts as activity
            else if (renderVoices(input, target, n, w))
                sounded = true;
            if (declickActive)
            {
                float* left = target[0] + w;
                float* right = target[1] + w;
                // An offset is dropped at the frame it falls below 1e-6, whatever the calls.
                for (std::int64_t i = 0; i < n && declickActive; ++i)
                {
                    left[i] += declick[0];
                    right[i] += declick[1];
                    for (float& d : declick)
                    {
                        d *= declickFactor;
                        if (std::fabs(d) < 1e-6f)
                            d = 0.0f;
                    }
                    declickActive = declick[0] != 0.0f || declick[1] != 0.0f;
                }
            }
            if (due)
                due->popAndDispatch();
            framesRendered += n;
            if (noteOnSeen)
            {
                noteOnSeen = false;
                noteOnFrame = framesRendered;
                framesSinceNoteOn = 0;
            }
            remaining -= n;
            w += n;
        }
        postProcess(target, frames, flags, start);
        if (frames > 0)
        {
            lastOutput[0] = target[0][start + frames - 1];
            lastOutput[1] = target[1][start + frames - 1];
        }
        if (own)
            for (int c = 0; c < 2; ++c)
            {
                float* dst = out[c] + offset;
                const float* src = target[c];
                for (std::int64_t i = 0; i < frames; ++i)
                    dst[i] += src[i];
            }
        for (int q = 0; q < queueCount; ++q)
            queues[q]->shiftTimes(static_cast<std::int32_t>(frames));
        framesSinceNoteOn = noteOnFrame >= 0 ? frames - noteOnFrame : framesSinceNoteOn + frames;
        noteOnFrame = -1;
        framesRendered = 0;
    }
    // Only ever cleared: a silent engine leaves the word as it came, so in a chain the output of
    // the parts before it stays marked as sound.
    if (flags && sounded)
        *flags &= ~std::uint64_t{2};
    --renderDepth;
}

template <unsigned long N, unsigned long M>
bool J5VeskSynth<N, M>::renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    (void)in;
    bool any = false;
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        J5VeskSynthVoiceBase* v = activePool->voices[i];
        if (v->finished)
            continue;
        any = true;
        if (!v->render(out[0] + offset, out[1] + offset, frames))
            v->finished = true;
    }
    return any;
}

// Events ----

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::handleController(const J5MIDICC& ev) noexcept
{
    switch (ev.controller)
    {
    case 64:
        setSustain(ev.value > 63);
        break;
    case 120:
    case 123:
        heldNotes.clear();
        cutAllVoices();
        if (ev.controller == 120)
            allSoundOff();
        else
            allNotesOff();
        break;
    case 121:
        resetAllControllers();
        break;
    default:
        controllerChange(ev);
        break;
    }
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::cutAllVoices() noexcept
{
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        J5VeskSynthVoiceBase* v = activePool->voices[i];
        if (v->killing)
            continue;
        v->killing = true;
        v->finished = true;
        v->controllerChanged();
    }
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::charge(J5VeskSynthVoiceBase* v) noexcept
{
    v->chargedCost += voiceCost;
    v->serial = takeSerial(voiceSerial);
}

template <unsigned long N, unsigned long M>
J5VeskSynthVoiceBase* J5VeskSynth<N, M>::findQuietestVoice(bool allowSecondPass) const noexcept
{
    for (int pass = 0; pass < (allowSecondPass ? 2 : 1); ++pass)
    {
        J5VeskSynthVoiceBase* best = nullptr;
        float bestLevel = 0.0f;
        for (std::uint64_t i = 0; i < activePool->count; ++i)
        {
            J5VeskSynthVoiceBase* v = activePool->voices[i];
            if (!v->isFree() || (pass == 0 && v->keyHeld))
                continue;
            const float l = v->level();
            // A NaN level compares false, so it never displaces an earlier candidate.
            if (!best || l < bestLevel || (l == bestLevel && v->serial <= best->serial)
                || (std::isnan(bestLevel) && !std::isnan(l)))
            {
                best = v;
                bestLevel = l;
            }
        }
        if (best)
            return best;
    }
    return nullptr;
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::noteOn(const J5NoteOn& ev) noexcept
{
    noteOnSeen = true;
    voiceStolen = false;
    bool needVoice = true;
    const std::uint64_t n = activePool->count;
    if (static_cast<std::int64_t>(n) >= polyphony)
    {
        if (polyphony == 1 && n > 0)
        {
            for (std::uint64_t i = 0; i < activePool->count; ++i)
            {
                J5VeskSynthVoiceBase* v = activePool->voices[i];
                if (v->killing)
                    continue;
                if (needVoice && monoLegato && v->keyHeld)
                {
                    charge(v);
                    v->legatoNoteOn(ev);
                    v->keyHeld = true;
                    v->finished = false;
                    v->note = ev;
                    needVoice = false;
                }
                else if (v->note.key == ev.key && sameNoteMode == 2)
                {
                    charge(v);
                    v->retrigger(ev);
                    v->keyHeld = true;
                    v->finished = false;
                    v->note = ev;
                    needVoice = false;
                }
                else
                {
                    v->killing = true;
                    v->kill();
                    voiceStolen = true;
                }
            }
            if (!needVoice)
                return;
        }
        else if (n > 0)
        {
            if (J5VeskSynthVoiceBase* v = findQuietestVoice(true))
            {
                if (!v->killing)
                {
                    v->killing = true;
                    v->kill();
                }
                voiceStolen = true;
            }
        }
    }
    if (sameNoteMode == 2)
    {
        for (std::uint64_t i = 0; i < activePool->count; ++i)
        {
            J5VeskSynthVoiceBase* v = activePool->voices[i];
            if (v->killing || v->note.key != ev.key)
                continue;
            if (needVoice)
            {
                charge(v);
                v->retrigger(ev);
                v->keyHeld = true;
                v->finished = false;
                v->note = ev;
            }
            else
            {
                v->killing = true;
                v->kill();
            }
            needVoice = false;
        }
        if (!needVoice)
            return;
    }
    else if (sameNoteMode == 1)
    {
        for (std::uint64_t i = 0; i < activePool->count; ++i)
        {
            J5VeskSynthVoiceBase* v = activePool->voices[i];
            if (!v->killing && v->note.key == ev.key)
            {
                v->killing = true;
                v->kill();
            }
        }
    }
    J5VeskSynthVoiceBase* v = activePool->nextVoice();
    if (!v)
    {
        returnGrant(); // dropped: the grant taken at intake goes back at once
        return;
    }
    v->chargedCost = voiceCost;
    v->note = ev;
    v->finished = false;
    v->keyHeld = true;
    v->killing = false;
    v->sustained = getSustain();
    v->serial = takeSerial(voiceSerial);
    v->noteOn(ev);
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::noteOff(const J5NoteOn& ev) noexcept
{
    const xvEvent* back = heldNotes.release(ev.key);
    J5NoteOn backNote;
    if (back)
    {
        std::memcpy(static_cast<void*>(&backNote), back, sizeof backNote);
        if (backNote.serial > ev.serial)
            back = nullptr; // taken in after this stop and not yet due
    }
    if (polyphony == 1 && back && monoFallback)
    {
        for (std::uint64_t i = 0; i < activePool->count; ++i)
        {
            J5VeskSynthVoiceBase* v = activePool->voices[i];
            if (!v->keyHeld || v->killing || v->note.key == backNote.key)
                continue;
            v->changePitch(backNote);
            v->keyHeld = true;
            v->finished = false;
            v->note = backNote;
        }
        return;
    }
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        J5VeskSynthVoiceBase* v = activePool->voices[i];
        if (v->note.key != ev.key || !v->keyHeld)
            continue;
        v->keyHeld = false;
        if (!v->killing && !v->sustained)
            v->noteOff(ev);
    }
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::setSustain(bool pedal) noexcept
{
    sustain = pedal;
    const bool s = getSustain();
    for (std::uint64_t i = 0; i < activePool->count; ++i)
        activePool->voices[i]->setSustain(s);
}

// Freeing and the release step ----

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::freeQuietestVoice(std::int32_t urgency, bool force) noexcept
{
    const InFlight inFlight(rendersInFlight);
    if (suspended.load(std::memory_order_seq_cst))
        return; // the load's reset gives every voice back
    if (urgency < 0)
        urgency = 0;
    if (urgency > 4)
        urgency = 4;
    if (!force)
    {
        J5VeskSynthVoiceBase* v = findQuietestVoice(false);
        if (v && !v->killing)
        {
            v->killing = true;
            v->kill();
        }
    }
    else
    {
        J5VeskSynthVoiceBase* v = findQuietestVoice(urgency >= 3);
        // "At most" the bound: only a voice quiet enough is cut without a fade.
        if (v && std::fabs(v->lastOutput[0]) + std::fabs(v->lastOutput[1]) <= forceBounds[urgency] && !v->killing)
        {
            v->killing = true;
            v->finished = true;
            v->controllerChanged();
            declick[0] += v->lastOutput[0];
            declick[1] += v->lastOutput[1];
            if (v->lastOutput[0] != 0.0f || v->lastOutput[1] != 0.0f)
                declickActive = true;
        }
    }
    J5VeskSynth::releaseFinishedVoices(0);
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::releaseFinishedVoices(std::int64_t frames) noexcept
{
    (void)frames;
    const InFlight inFlight(rendersInFlight);
    if (suspended.load(std::memory_order_seq_cst))
        return; // the load's reset gives every voice back
    std::uint64_t i = 0;
    while (i < activePool->count)
    {
        J5VeskSynthVoiceBase* v = activePool->voices[i];
        const std::int32_t excess = v->chargedCost - (v->finished ? 0 : voiceCost);
        const std::int32_t k = excess / voiceCost;
        if (k == 0)
        {
            ++i;
            continue;
        }
        if (k > 0)
            for (std::int32_t j = 0; j < k; ++j)
                returnGrant();
        v->chargedCost -= excess;
        if (v->chargedCost == 0)
        {
            activePool->giveBack(v); // the last active entry moves here: look at this index again
            continue;
        }
        ++i;
    }
    controllerQueue->lastPushed = {};
    controllerQueue->lastPushed.time = 0;
}

// Parameters, state and stream ----

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::setParameter(std::int64_t index, float normalised) noexcept
{
    if (snapshotActive.load(std::memory_order_acquire))
    {
        if (index >= 0 && static_cast<std::uint64_t>(index) < snapshot.size())
            snapshot[static_cast<std::size_t>(index)] = normalised;
        return;
    }
    if (!isValidIndex(index))
        return;
    xvDSP::setParameter(index, normalised);
    parameterChanged(index, normalised);
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::waitForRenders() const noexcept
{
    assert(renderDepth == 0 && "a state load waits for renders: never call it from inside process");
    while (rendersInFlight.load(std::memory_order_seq_cst) != 0)
        cpuPause();
}

template <unsigned long N, unsigned long M>
bool J5VeskSynth<N, M>::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == keyBegin)
    {
        const std::int64_t count = getCount(1);
        try
        {
            snapshot.assign(static_cast<std::size_t>(count > 0 ? count : 0), 0.0f);
        }
        catch (...)
        {
            return false; // no memory for the snapshot: the node plays on unchanged
        }
        for (std::int64_t i = 0; i < count; ++i)
            snapshot[static_cast<std::size_t>(i)] = getParameter(i);
        snapshotActive.store(true, std::memory_order_release);
        beginStateLoad();
        suspended.store(true, std::memory_order_seq_cst);
        waitForRenders();
        return true;
    }
    if (key == keyApply)
    {
        loadState(snapshot, data, size);
        for (std::size_t i = 0; i < snapshot.size() && static_cast<std::int64_t>(i) < valueCount; ++i)
            values[i] = snapshot[i];
        snapshotActive.store(false, std::memory_order_release);
        setStreamInfo(streamInfo);
        endStateLoad();
        suspended.store(false, std::memory_order_seq_cst);
        waitForRenders();
        return true;
    }
    return xvDSP::setData(key, data, size);
}

template <unsigned long N, unsigned long M>
bool J5VeskSynth<N, M>::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        activePool->voices[i]->finished = true;
        activePool->voices[i]->chargedCost = 0;
    }
    activePool->count = 0;
    for (int q = 0; q < queueCount; ++q)
        queues[q]->clear();
    heldNotes.clear();
    notifyObserver(xvVoiceNotice::reset, -1, nullptr, 0);
    voiceSerial = 0;
    eventSerial = 0;
    declickFactor = declickDecay(info ? info->sampleRate : 44100.0f);
    if (streamInfo)
        streamCopy.copyFrom(*streamInfo);
    const std::size_t blockFrames = streamInfo && streamInfo->blockSize > 0 ? static_cast<std::size_t>(streamInfo->blockSize) : 4096u;
    if (ownOutput.size() != 2 * blockFrames)
        ownOutput.assign(2 * blockFrames, 0.0f);
    return true;
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    (void)positionChange;
    if (mask & 0x20)
        applyTempo();
    if (streamInfo)
        streamCopy.playing = streamInfo->playing;
}

// Added queues and generated notes ----

template <unsigned long N, unsigned long M>
bool J5VeskSynth<N, M>::addQueue(QueueInterface* queue) noexcept
{
    if (!queue || queueCount >= maxQueues)
        return false;
    for (int q = 0; q < queueCount; ++q)
        if (queues[q] == queue)
            return false;
    queues[queueCount++] = queue;
    return true;
}

template <unsigned long N, unsigned long M>
bool J5VeskSynth<N, M>::queueGeneratedNoteOn(TimeStampedQueue<J5NoteOn, 128ul>& queue, int note, int velocity,
                                             std::int32_t frame) noexcept
{
    if (note < 0 || note > 127 || velocity <= 0 || !observer || suspended.load(std::memory_order_seq_cst))
        return false;
    std::int32_t answer = 0;
    notifyObserver(xvVoiceNotice::mayStart, voiceCost, &answer, 4);
    if (answer != 1)
        return false;
    const std::int32_t cost = voiceCost;
    notifyObserver(xvVoiceNotice::started, 0, &cost, 4);
    J5NoteOn ev;
    ev.kind = 0x10;
    ev.key = static_cast<std::uint8_t>(note);
    ev.velocity = static_cast<std::uint8_t>(velocity > 127 ? 127 : velocity);
    ev.serial = takeSerial(eventSerial);
    ev.gain = 1.0f;
    if (!queue.push(frame, ev))
    {
        returnGrant();
        return false;
    }
    return true;
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::queueGeneratedNoteOff(TimeStampedQueue<J5NoteOn, 128ul>& queue, int note, std::int32_t frame) noexcept
{
    if (note < 0 || note > 127)
        return;
    J5NoteOn ev;
    ev.kind = 0x10;
    ev.key = static_cast<std::uint8_t>(note);
    ev.velocity = 0;
    ev.serial = takeSerial(eventSerial);
    ev.gain = 1.0f;
    queue.push(frame, ev);
}

template <unsigned long N, unsigned long M>
void J5VeskSynth<N, M>::dispatchGeneratedNote(void* synth, const J5NoteOn& ev) noexcept
{
    auto* self = static_cast<J5VeskSynth<N, M>*>(synth);
    if (ev.velocity != 0 && ev.kind == 0x10)
        self->noteOn(ev);
    else
        self->noteOff(ev);
}

template class J5VeskSynth<12ul, 6ul>;
template class J5VeskSynth<64ul, 0ul>;
template class J5VeskSynth<64ul, 8ul>;
} // namespace Olvex::J5M
