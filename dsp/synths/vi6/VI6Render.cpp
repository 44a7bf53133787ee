// VI6 modulation (matrix, LFOs, ramps), events and block rendering.

#include "dsp/core/J5Random.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/synths/vi6/VI6.h"
#include "dsp/synths/vi6/VI6Types.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M::VI6
{
namespace
{
/** Cycles per beat of the LFO division list. */
constexpr float lfoCyclesPerBeat[17] = {1.0f / 8.0f, 1.0f / 7.0f, 1.0f / 6.0f, 1.0f / 5.0f, 1.0f / 4.0f, 1.0f / 3.0f,
                                        3.0f / 8.0f, 1.0f / 2.0f, 2.0f / 3.0f, 3.0f / 4.0f, 1.0f,        4.0f / 3.0f,
                                        3.0f / 2.0f, 2.0f,        8.0f / 3.0f, 3.0f,        4.0f};

/** Payload of a pending start: kind 16 fresh start, 1001 change; delay; restart; the event. */
struct StartPayload
{
    std::int32_t kind = 16;
    std::int32_t delay = 0;
    float restart = 1.0f;
    xvEvent event;
};
static_assert(sizeof(StartPayload) <= sizeof(J5VoiceStartRecord::payload));

void writePayload(J5VoiceStartRecord& r, const StartPayload& p) noexcept { std::memcpy(r.payload, &p, sizeof(p)); }

StartPayload readPayload(const J5VoiceStartRecord& r) noexcept
{
    StartPayload p;
    std::memcpy(&p, r.payload, sizeof(p));
    return p;
}

/** Holds the render count for a scope: state loading waits for it to reach 0. */
class RenderScope
{
public:
    explicit RenderScope(std::atomic<std::int64_t>& c) noexcept : count(c) { count.fetch_add(1); }
    ~RenderScope() { count.fetch_sub(1); }
    RenderScope(const RenderScope&) = delete;
    RenderScope& operator=(const RenderScope&) = delete;

private:
    std::atomic<std::int64_t>& count;
};
} // namespace

// Modulation ----

float VI6::modulatedValue(const VI6Voice* voice, int index) const noexcept
{
    if (voice)
        return voice->modulated(index);
    return unitClamped(value(index) * modMult[index] + modAdd[index]);
}

void VI6::evaluateMatrix(float* addArray, float* multArray, const float* sourceValues, const float* amounts, bool allTargets,
                         bool noteTimeOnly, float* rowOut) noexcept
{
    const int bound = allTargets ? modTargetCount : 208;
    for (int i = 0; i < bound; ++i)
    {
        addArray[i] = 0.0f;
        multArray[i] = 1.0f;
    }
    if (!allTargets)
    {
        addArray[217] = addArray[218] = 0.0f;
        multArray[217] = multArray[218] = 1.0f;
    }
    for (int i = 0; i < matrixRowCount; ++i)
    {
        const ModulationRow& row = modRows[i];
        const std::int32_t src = row.source;
        const auto target = static_cast<std::int32_t>(row.target.load());
        if (!row.enabled || src <= 0 || src >= sourceCount || target < 0 || target >= modTargetCount)
            continue;
        if (!(target < bound || (!allTargets && (target == 217 || target == 218))))
            continue;
        if (noteTimeOnly && !isControllerOrNoteSource(src))
            continue;
        const float x = sourceValues[src];
        float l = (shapeModulation(x, row.shaper) - x) * row.shapingAmount + x;
        if (rowOut)
            rowOut[i] = x;
        const float mn = row.min, mx = row.max;
        l = l * (mx - mn) + mn;
        const float a = amounts[i];
        switch (static_cast<std::int32_t>(row.type))
        {
        case 0: addArray[target] += a * (2.0f * l - 1.0f); break;
        case 1: multArray[target] *= a * (l - 1.0f) + 1.0f; break;
        case 2:
            addArray[target] += (1.0f - a * l) * 0.5f;
            multArray[target] *= a * l;
            break;
        case 3:
            addArray[target] += 1.0f - a * l;
            multArray[target] *= a * l;
            break;
        default: break;
        }
    }
}

float VI6::lfoTick(Vi6Lfo& lfo) noexcept
{
    if (lfo.delay > 0)
    {
        --lfo.delay;
        return 0.0f;
    }
    float b = lfo.phase + lfo.pendingPhase;
    lfo.pendingPhase = 0.0f;
    if (b >= 1.0f)
    {
        b -= 2.0f;
        if (lfo.type == 5 || lfo.type == 6)
        {
            lfo.previousRandom = lfo.currentRandom;
            lfo.currentRandom = randomUnipolar();
        }
    }
    lfo.phase = b + lfo.increment;
    if (lfo.fadeSteps > 0)
    {
        lfo.fade = lfo.fadeTarget - static_cast<float>(lfo.fadeSteps) * lfo.fadeStep;
        --lfo.fadeSteps;
    }
    else
        lfo.fade = 1.0f;
    float shape;
    switch (lfo.type)
    {
    case 0: shape = (b + 1.0f) * 0.5f; break;
    case 1: shape = 1.0f - (b + 1.0f) * 0.5f; break;
    case 2: shape = std::fabs(b); break;
    case 3: shape = b > 0.0f ? 0.5f + 2.0f * b * (1.0f - b) : 0.5f + 2.0f * b * (1.0f + b); break;
    case 4: shape = b < 0.0f ? 0.0f : 1.0f; break;
    case 5: shape = lfo.currentRandom; break;
    case 6: shape = lfo.currentRandom + (1.0f - b) * 0.5f * (lfo.previousRandom - lfo.currentRandom); break;
    default: shape = 0.5f; break;
    }
    lfo.output = lfo.fade * ((shape - 0.5f) * lfo.level) + 0.5f;
    return lfo.output;
}

void VI6::setLfoParameters(VI6Voice* voice) noexcept
{
    const Vi6Types& t = vi6Types();
    for (int l = 0; l < 2; ++l)
    {
        Vi6Lfo& lfo = voice ? voice->lfos[l] : lfos[l];
        const std::int32_t type = t.lfoTypes.normalisedToIndex(value(428 + 3 * l));
        if (type != lfo.type && (type == 5 || type == 6))
        {
            lfo.previousRandom = lfo.currentRandom;
            lfo.currentRandom = randomUnipolar();
        }
        lfo.type = type;
        const float x = modulatedValue(voice, 78 + 5 * l);
        float hz;
        if (value(429 + 3 * l) >= 0.5f)
        {
            const int i = std::clamp(t.lfoDivision.normalisedToIndex(x), 0, 16);
            const double beatsPerSample = streamInfo ? streamInfo->beatsPerSample : 0.0;
            hz = static_cast<float>(beatsPerSample * fs) * lfoCyclesPerBeat[i];
        }
        else
            hz = t.lfoRate.normalisedToValue(x);
        lfo.increment = 2.0f * std::min(hz * 64.0f / fs, 0.5f);
        const float p = modulatedValue(voice, 79 + 5 * l);
        lfo.pendingPhase = p - lfo.lastPhaseParameter;
        lfo.lastPhaseParameter = p;
        lfo.level = modulatedValue(voice, 80 + 5 * l);
    }
}

void VI6::setLfoDelays(VI6Voice* voice) noexcept
{
    for (int l = 0; l < 2; ++l)
    {
        Vi6Lfo& lfo = voice ? voice->lfos[l] : lfos[l];
        lfo.delay = static_cast<std::int64_t>(plainValue(81 + 5 * l, modulatedValue(voice, 81 + 5 * l)) * fs * 0.001f / 64.0f);
        lfo.fadeSteps = static_cast<std::int64_t>(plainValue(82 + 5 * l, modulatedValue(voice, 82 + 5 * l)) * fs * 0.001f / 64.0f);
        lfo.fadeTarget = 1.0f;
        if (lfo.fadeSteps > 0)
            lfo.fadeStep = (1.0f - lfo.fade) / static_cast<float>(lfo.fadeSteps);
        else
            lfo.fade = 1.0f;
    }
}

void VI6::refreshVoiceLfos(VI6Voice* voice, bool withDelays) noexcept
{
    setLfoParameters(voice);
    if (withDelays)
        setLfoDelays(voice);
}

void VI6::restartRamps(VI6Voice* voice, bool restart) noexcept
{
    for (int p = 0; p < 2; ++p)
    {
        Vi6Ramp& r = voice ? voice->ramps[p] : ramps[p];
        r.curve = 2.0f * modulatedValue(voice, 209 + 3 * p) - 1.0f;
        if (!restart)
            continue;
        r.value = 0.0f;
        r.target = 1.0f;
        r.steps = static_cast<std::int64_t>(plainValue(208 + 3 * p, modulatedValue(voice, 208 + 3 * p)) * fs * 0.001f / 64.0f);
        if (r.steps > 0)
            r.step = 1.0f / static_cast<float>(r.steps);
        else
            r.value = 1.0f;
    }
}

float VI6::tickRamp(Vi6Ramp& r) noexcept
{
    if (r.steps > 0)
    {
        r.value = 1.0f - static_cast<float>(r.steps) * r.step;
        --r.steps;
    }
    else
        r.value = 1.0f;
    const float c = r.curve, a = r.value;
    const float a4 = a * a * a * a;
    const float b = 1.0f - a;
    r.output = c >= 0.0f ? (1.0f - c) * a + c * (1.0f - b * b * b * b) : (1.0f + c) * a - c * a4;
    return r.output;
}

void VI6::controlTick() noexcept
{
    std::fill(std::begin(modAdd), std::end(modAdd), 0.0f);
    std::fill(std::begin(modMult), std::end(modMult), 1.0f);
    // The newest voice's own sources; the controller sources stay the engine's, so a controller
    // that moved since that voice's last tick is not overwritten by its older copy.
    if (voices)
    {
        const VI6Voice* v = asVoice(voices);
        if (v->engine)
        {
            sources[9] = v->sources[9];
            for (int i = 11; i < sourceCount; ++i)
                sources[i] = v->sources[i];
        }
    }
    for (int l = 0; l < 2; ++l)
        if (isLfoGlobal(l + 1))
            sources[27 + l] = lfoTick(lfos[l]);
    for (int p = 0; p < 2; ++p)
        if (isRampGlobal(p + 1))
            sources[17 + p] = tickRamp(ramps[p]);
    for (int m = 0; m < 8; ++m)
        sources[19 + m] = unitClamped(value(8 + m));
    for (int r = 0; r < matrixRowCount; ++r)
        rowAmount[r] = modulatedValue(nullptr, 176 + r);
    float rowIn[matrixRowCount];
    for (int r = 0; r < matrixRowCount; ++r)
        rowIn[r] = rowMeters[r][0];
    evaluateMatrix(modAdd, modMult, sources, rowAmount, true, false, rowIn);
    setLfoParameters(nullptr);
    restartRamps(nullptr, false);
    for (int s = 0; s < slotCount; ++s)
    {
        Vi6Effect& slot = effectSlots[s];
        SlotUse use(slot);
        xvDSP* e = use.effect();
        const std::int64_t p = slot.modParameter.load(std::memory_order_acquire);
        if (!e || p < 0)
            continue;
        const float v = modulatedValue(nullptr, 171 + s);
        if (e->getParameter(p) != v)
            e->setParameter(p, v);
    }
    for (int r = 0; r < matrixRowCount; ++r)
    {
        rowMeters[r][0] = rowIn[r];
        const auto target = static_cast<int>(modRows[r].target.load());
        rowMeters[r][1] = target >= 0 && target < modTargetCount ? modulatedValue(nullptr, target) : 0.0f;
    }
}

// Events ----

void VI6::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    // The whole call counts as one render: state loading waits for it, and a call that starts
    // while a state is applied touches no voice and dispatches nothing.
    RenderScope scope(renderCount);
    if (suspended.load())
    {
        // The main thread is applying a state (voices, stream fields, rows): the block only fades
        // from the last output pair and touches none of that; events wait in the queue, which
        // only this thread uses.
        renderVoices(in, out, frames, flags, offset);
        shiftEventTimes(static_cast<std::int32_t>(frames));
        return;
    }
    VESKVoiceManagedDSP::process(in, out, frames, flags, offset);
}

int VI6::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    // Counted like a render, so state loading never overlaps an event; while it runs, events
    // wait in the queue.
    RenderScope scope(renderCount);
    const xvEvent& e = *event;
    const int kind = e.type();
    const std::int32_t at = e.frameOffset;
    if (suspended.load() && !inQueuedEvent)
    {
        insertEvent(std::max(at, 0), &e, 20);
        return 1;
    }
    switch (kind)
    {
    case 0x10:
        if (e.data2 > 0 && e.data1 < 128 && (canQueueVoiceStart() || inQueuedEvent))
            noteOn(e);
        return 1;
    case 0x20:
    case 0x80:
        if (kind == 0x20 && at > 0)
        {
            insertEvent(at, &e, 8);
            return 1;
        }
        if (e.data1 < 128)
            noteOff(e.data1, false);
        else
            noteOff(e.data1 - 128, true);
        return 1;
    case 0x30:
    {
        if (at > 0)
        {
            insertEvent(at, &e, 16);
            return 1;
        }
        const float bend = e.floatAt(8);
        if (!std::isfinite(bend))
            return 1;
        sources[10] = (bend + 1.0f) * 0.5f;
        const float range = bend > 0.0f ? e.data1 : e.data2;
        const float offsetSemitones = std::isfinite(e.floatAt(12)) ? e.floatAt(12) : 0.0f;
        pitchBendFactor = std::exp((range * bend + offsetSemitones) * 0.057762265f);
        return 1;
    }
    case 0x40:
    case 0xB0:
        if (kind == 0x40 && at > 0)
        {
            insertEvent(e.data1 == 123 ? at - 1 : at, &e, 8);
            return 1;
        }
        handleController(e.data1, e.data2);
        return 1;
    case 0x50:
    case 0xD0:
    {
        if (kind == 0x50 && at > 0)
        {
            insertEvent(at, &e, 8);
            return 1;
        }
        const float v = e.data1;
        const float p = v * v * 0.0000620001229f + 1e-8f;
        channelPressure = p;
        sources[8] = p;
        for (J5Voice* vv = voices; vv; vv = vv->nextOfUser)
            asVoice(vv)->setChannelPressure(p);
        return 1;
    }
    case 0x60:
    case 0xA0:
    {
        if (kind == 0x60 && at > 0)
        {
            insertEvent(at, &e, 8);
            return 1;
        }
        const float v = e.data2;
        const float p = v * v * 0.0000620001229f + 1e-8f;
        for (J5Voice* vv = voices; vv; vv = vv->nextOfUser)
            if (e.data1 == 0 || vv->note == e.data1)
                asVoice(vv)->setPolyPressure(p);
        return 1;
    }
    default: return 0;
    }
}

void VI6::noteOn(const xvEvent& event) noexcept
{
    if (voiceLimit == 1 && !monoRetrigger)
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (v->state == 2 || v->state == 4)
            {
                legatoNoteOn(event, asVoice(v));
                return;
            }
    voiceCost = desiredVoiceCost;
    if (!mayStartVoice())
        return;
    const bool wins = heldNotes.push(&event);
    if (!wins && monoRetrigger)
        return;
    allSoundOffLatch = 0;
    VI6Voice* v = startVoiceAs<VI6Voice>(event.data1);
    if (!v)
        return;
    const std::int32_t offset = std::max(event.frameOffset, 0);
    if (inQueuedEvent)
    {
        v->startNote(event, *this, offset);
        return;
    }
    v->startDelay = offset + 1;
    J5VoiceStartRecord record;
    record.voice = v;
    StartPayload p;
    p.kind = 16;
    p.delay = offset + 1;
    p.event = event;
    writePayload(record, p);
    stampVoice(&record, false);
}

void VI6::legatoNoteOn(const xvEvent& event, VI6Voice* held) noexcept
{
    const std::int32_t offset = std::max(event.frameOffset, 0);
    const bool glide = (held->state == 2 || held->state == 4) && !findPendingNoteOff(offset, held->note) && !monoRetrigger;
    heldNotes.push(&event);
    allSoundOffLatch = 0;
    VI6Voice* v = asVoice(voices);
    if (!v || !v->engine)
        return;
    if (inQueuedEvent)
    {
        if (offset < 1)
        {
            v->state = 4;
            if (glide)
                v->retuneNote(event.data1, event.data2);
            else
                v->startNote(event, *this, 0);
        }
        else
        {
            v->storedEvent = event;
            v->changeDelay = offset;
            v->changePending = 1;
            v->restartChange = glide ? 0 : 1;
        }
        return;
    }
    if (!canQueueVoiceStart())
        return;
    J5VoiceStartRecord record;
    record.voice = v;
    StartPayload p;
    p.kind = 1001;
    p.delay = offset + 1;
    p.restart = glide ? 0.0f : 1.0f;
    p.event = event;
    writePayload(record, p);
    stampVoice(&record, true);
    v->changePending = 1;
}

void VI6::startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept
{
    if (!record || !record->voice || record->startStamp != record->voice->startStamp || !owns(record->voice))
        return;
    const StartPayload p = readPayload(*record);
    auto* v = asVoice(record->voice);
    if (p.kind == 16)
        v->startNote(p.event, *this, p.delay);
    else if (p.kind == 1001)
        applyQueuedChange(record, v);
}

void VI6::applyQueuedChange(const J5VoiceStartRecord* record, VI6Voice* v) noexcept
{
    const StartPayload p = readPayload(*record);
    if (!v->engine)
        return;
    if (p.delay < 1)
    {
        v->changePending = 0;
        v->state = 4;
        if (p.restart != 0.0f)
            v->startNote(p.event, *this, 0);
        else
            v->retuneNote(p.event.data1, p.event.data2);
        return;
    }
    v->storedEvent = p.event;
    v->changeDelay = p.delay;
    v->restartChange = p.restart != 0.0f ? 1 : 0;
    v->changePending = 1;
}

void VI6::releaseVoiceNote(VI6Voice* v) noexcept { v->releaseNote(); }

void VI6::noteOff(std::int32_t key, bool pedalRelease) noexcept
{
    const xvEvent* fallback = nullptr;
    xvEvent fallbackEvent;
    if (!pedalRelease)
    {
        fallback = heldNotes.release(key);
        if (fallback)
        {
            fallbackEvent = *fallback;
            fallback = &fallbackEvent;
        }
    }
    for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
    {
        VI6Voice* v = asVoice(raw);
        if (v->note != key || v->state <= 0 || v->startDelay > 0 || v->changeDelay > 0 || !v->engine)
            continue;
        if (pedalRelease && v->state != 2)
            continue;
        if (sustain && v->state > 1)
        {
            v->state = 2;
            continue;
        }
        if (fallback && voiceLimit == 1)
        {
            allSoundOffLatch = 0;
            if (inQueuedEvent)
            {
                VI6Voice* newest = asVoice(voices);
                newest->changeDelay = 0;
                newest->changePending = 0;
                newest->state = 4;
                newest->retuneNote(fallback->data1, fallback->data2);
            }
            else if (canQueueVoiceStart())
            {
                J5VoiceStartRecord record;
                record.voice = v;
                StartPayload p;
                p.kind = 1001;
                p.delay = 0;
                p.restart = 0.0f;
                p.event = *fallback;
                writePayload(record, p);
                stampVoice(&record, true);
                v->changePending = 1;
            }
            continue;
        }
        releaseVoiceNote(v);
    }
}

void VI6::allNotesOff() noexcept
{
    for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
    {
        VI6Voice* v = asVoice(raw);
        if (v->startDelay > 0 || v->changePending || v->changeDelay > 0)
            continue;
        heldNotes.remove(v->note);
        fadeOutVoice(v);
    }
}

void VI6::handleController(std::int32_t number, std::int32_t v) noexcept
{
    const float x = static_cast<float>(v);
    switch (number)
    {
    case 1: sources[1] = Tolvane::unitOfSevenBits(v); break;
    case 2: sources[3] = Tolvane::unitOfSevenBits(v); break;
    case 4: sources[4] = Tolvane::unitOfSevenBits(v); break;
    case 68: sources[5] = Tolvane::unitOfSevenBits(v); break;
    case 65: sources[6] = Tolvane::unitOfSevenBits(v); break;
    case 66: sources[7] = Tolvane::unitOfSevenBits(v); break;
    case 7: volumeFactor = x * x * 0.000372000737f; break;
    case 11: sources[2] = x * 0.00787401572f; break;
    case 64:
        if (v >= 64)
            sustain = 1;
        else if (sustain)
        {
            sustain = 0;
            for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
                if (raw->state == 2)
                    noteOff(raw->note, true);
        }
        break;
    case 120:
        if (allSoundOffLatch)
            break;
        allSoundOffLatch = 1;
        heldNotes.clear();
        for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
            fadeOutVoice(raw);
        clearSlots();
        break;
    case 121:
    {
        const bool wasHeld = sustain != 0;
        for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
        {
            asVoice(raw)->setPolyPressure(0.0f);
            asVoice(raw)->setChannelPressure(0.0f);
        }
        sources[1] = 0.0f;
        sources[2] = 1.0f;
        for (int i = 3; i <= 10; ++i)
            sources[i] = 0.0f;
        channelPressure = 0.0f;
        pitchBendFactor = 1.0f;
        volumeFactor = 6.0f;
        if (wasHeld)
        {
            sustain = 0;
            for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
                if (raw->state == 2)
                    noteOff(raw->note, true);
        }
        sustain = 0;
        break;
    }
    case 123: allNotesOff(); break;
    default: break;
    }
}

// Rendering ----

void VI6::renderVoices(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    RenderScope scope(renderCount);
    std::uint64_t localFlags = flags ? *flags : 0;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    if (suspended.load())
    {
        localFlags &= ~xvProcessFlags::outputSilent;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            fadeLeft *= 0.89f;
            fadeRight *= 0.89f;
            left[i] = fadeLeft;
            right[i] = fadeRight;
        }
        if (std::fabs(fadeLeft) < 1e-30f)
            fadeLeft = 0.0f;
        if (std::fabs(fadeRight) < 1e-30f)
            fadeRight = 0.0f;
        if (flags)
            *flags = localFlags;
        return;
    }
    // Only outside state loading: 'opbs' raises the flag before it suspends.
    if (voiceConfigChanged)
    {
        clearPendingStarts();
        releaseAllVoices();
        J5VoiceUser::setVoiceLimit(voiceLimit);
        if (observer)
            observer->notify(this, xvVoiceNotice::reset, -1, nullptr, 0, 0.0f);
        voiceConfigChanged = 0;
    }
    startPendingVoices();
    const bool noVoices = voices == nullptr;
    if (noVoices)
        localFlags |= xvProcessFlags::inputSilent;
    else
        localFlags &= ~xvProcessFlags::inputSilent;
    bool silent = noVoices;
    std::int64_t done = 0;
    while (done < frames)
    {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(frames - done, tickCountdown));
        for (int b = 0; b < 3; ++b)
        {
            std::fill(busLeft[b], busLeft[b] + n, 0.0f);
            std::fill(busRight[b], busRight[b] + n, 0.0f);
        }
        std::uint64_t chunkFlags = localFlags | xvProcessFlags::outputSilent;
        renderChunk(left + done, right + done, n, &chunkFlags);
        if (!(chunkFlags & xvProcessFlags::outputSilent))
            silent = false;
        done += n;
        tickCountdown -= n;
        if (tickCountdown <= 0)
        {
            controlTick();
            tickCountdown = controlFrames;
        }
    }
    // Only ever cleared in the caller's word: a silent engine leaves the output of the parts
    // before it marked as sound, and its own input mark stays private.
    if (flags && !silent)
        *flags &= ~xvProcessFlags::outputSilent;
}

void VI6::renderChunk(float* left, float* right, std::int32_t frames, std::uint64_t* flags) noexcept
{
    bool voicesSilent = true;
    for (J5Voice* raw = voices; raw;)
    {
        J5Voice* next = raw->nextOfUser;
        VI6Voice* v = asVoice(raw);
        if (v->engine && v->render(frames))
            voicesSilent = false;
        else
        {
            unlinkVoice(raw);
            reportVoiceEnded(raw);
            returnVoice(raw);
        }
        raw = next;
    }
    bool produced = !voicesSilent;
    const std::uint64_t base = (flags ? *flags : 0) & ~(xvProcessFlags::outputUnset | xvProcessFlags::outputSilent);
    for (int s = 0; s < 3; ++s)
    {
        Vi6Effect& slot = effectSlots[s];
        if (!slot.enabled)
            continue;
        SlotUse use(slot);
        if (xvDSP* e = use.effect())
        {
            float* io[2] = {busLeft[s], busRight[s]};
            std::uint64_t f = base | (voicesSilent ? xvProcessFlags::outputSilent : 0);
            e->process(io, io, frames, &f, 0);
            if (!(f & xvProcessFlags::outputSilent))
                produced = true;
        }
    }
    // The engine's mix is made in bus 1 and added to the output at the end: the global slots
    // process it alone, and what other parts wrote to the output stays as it was.
    float* mixLeft = busLeft[0];
    float* mixRight = busRight[0];
    for (std::int32_t i = 0; i < frames; ++i)
    {
        mixLeft[i] += busLeft[1][i] + busLeft[2][i];
        mixRight[i] += busRight[1][i] + busRight[2][i];
    }
    for (int s = 3; s < slotCount; ++s)
    {
        Vi6Effect& slot = effectSlots[s];
        if (!slot.enabled)
            continue;
        SlotUse use(slot);
        if (xvDSP* e = use.effect())
        {
            float* io[2] = {mixLeft, mixRight};
            std::uint64_t f = base & ~xvProcessFlags::inputSilent;
            if (!produced)
                f |= xvProcessFlags::inputSilent;
            e->process(io, io, frames, &f, 0);
            produced = !(f & xvProcessFlags::outputSilent);
        }
    }
    for (std::int32_t i = 0; i < frames; ++i)
    {
        left[i] += mixLeft[i];
        right[i] += mixRight[i];
    }
    if (frames > 0)
    {
        fadeLeft = mixLeft[frames - 1];
        fadeRight = mixRight[frames - 1];
    }
    if (flags)
    {
        if (produced)
            *flags &= ~xvProcessFlags::outputSilent;
        else
            *flags |= xvProcessFlags::outputSilent;
    }
}
} // namespace Olvex::J5M::VI6
