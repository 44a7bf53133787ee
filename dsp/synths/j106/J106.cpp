#include "dsp/synths/j106/J106.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/synths/j106/J106Parameters.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
/** 2^(2k/976 - 1): 976 steps span two octaves, 1.0 at k = 488. Built once, read-only after. */
struct PitchTable
{
    float entries[J106::pitchTableSize];
    PitchTable() noexcept
    {
        for (int k = 0; k < J106::pitchTableSize; ++k)
            entries[k] = std::exp2(2.0f * static_cast<float>(k) / 976.0f - 1.0f);
    }
};

const PitchTable& pitchTable() noexcept
{
    static const PitchTable table;
    return table;
}

constexpr std::size_t defaultBlock = 512;

/** Counts an audio-thread call in flight, as the template does around its own work, so that a
    state load (which resets the arpeggiator) waits until the arpeggiator work here is done. */
class ArpWorkInFlight
{
public:
    explicit ArpWorkInFlight(std::atomic<std::int64_t>& c) noexcept : count(c) { count.fetch_add(1, std::memory_order_seq_cst); }
    ~ArpWorkInFlight() { count.fetch_sub(1, std::memory_order_seq_cst); }
    ArpWorkInFlight(const ArpWorkInFlight&) = delete;
    ArpWorkInFlight& operator=(const ArpWorkInFlight&) = delete;

private:
    std::atomic<std::int64_t>& count;
};
} // namespace

J106::J106(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : J5VeskSynth<64ul, 0ul>(parentNode, info, j106VoiceCost), arp(this)
{
    std::copy(J106Parameters::rows(), J106Parameters::rows() + parameterCount, parameterTable);
    for (int i = 0; i < voiceCount; ++i)
    {
        voices[i].owner = this;
        embeddedPool.voices[i] = &voices[i];
    }
    arpNoteQueue = std::make_unique<TimeStampedQueue<J5NoteOn, 128ul>>(
        &J5VeskSynth<64ul, 0ul>::dispatchGeneratedNote, static_cast<J5VeskSynth<64ul, 0ul>*>(this));
    voiceSerial = 0;
    addQueue(arpNoteQueue.get());
    getKeyPressureQueue().setEnabled(false);
    getChannelPressureQueue().setEnabled(false);
    arp.transportSync = false;
    (void)pitchTable();
    randomWarmUp();
    initParameters(parameterTable, parameterCount, parameterCount);
    sampleRate = info ? info->sampleRate : 44100.0f;
    inverseSampleRate = info ? info->inverseSampleRate : 1.0f / 44100.0f;
    pitchStep = inverseSampleRate;
    patchHost = J5PatchHost::get(parentNode);
    const std::size_t block = info && info->blockSize > 0 ? static_cast<std::size_t>(info->blockSize) : defaultBlock;
    for (auto* b : {&lfoBuffer, &envelopeScratch1, &envelopeScratch2, &noiseBuffer})
        b->assign(block, 0.0f);
}

J106::~J106() = default;

// Stream, state and parameters ----

bool J106::setStreamInfo(xvStreamInfo* info)
{
    J5VeskSynth::setStreamInfo(info);
    sampleRate = streamRate(info);
    inverseSampleRate = 1.0f / sampleRate;
    const float x = inverseSampleRate;
    pitchStep = x;
    bendSemitones = bendValue = 0.0f;
    gateReleaseCoefficient = std::exp2(-44100.0f * x / 64.0f);
    chorus.prepare(sampleRate, x);
    toneState[0] = toneState[1] = 0.0f;
    hpfInput = hpfOutput = 0.0f;
    outputGrid.reset();
    outputAsleep = true;
    cellHadInput = false;
    noiseToneCoefficient = 4000.0f * x / (0.159154937f + 4000.0f * x);
    noiseToneState = 0.0f;
    chorusNoiseSeeded.store(false, std::memory_order_relaxed);
    arp.reset();
    modWheel = getParameter(J106Parameters::modWheelParameter);
    const std::size_t block = info && info->blockSize > 0 ? static_cast<std::size_t>(info->blockSize) : defaultBlock;
    for (auto* b : {&lfoBuffer, &envelopeScratch1, &envelopeScratch2, &noiseBuffer})
        b->assign(block, 0.0f);
    // During a state load the staged values are applied (and this runs again) at 'opas':
    // re-applying the current ones now would only overwrite what the load staged.
    if (!isSnapshotActive())
        for (int i = 0; i < parameterCount; ++i)
        {
            const float v = getParameter(i);
            xvDSP::setParameter(i, v);
            parameterChanged(i, v);
        }
    return true;
}

void J106::endStateLoad()
{
    // The new chorus mode without gliding: prepare sets the current values to the targets.
    chorus.prepare(sampleRate, inverseSampleRate);
}

void J106::idle()
{
    xvDSP::idle();
    if (getParameter(J106Parameters::chordModeRecord) > 0.5f || (isSnapshotActive() && getSnapshot().size() > 15 &&
                                                                 getSnapshot()[15] > 0.5f))
        J5VeskSynth::setParameter(J106Parameters::chordModeRecord, 0.0f);
}

bool J106::isTempoSyncable(std::int64_t index) const noexcept
{
    return index == 15 || index == 16 || index == 17 || index == 18 || index == 45 || index == 59;
}

const xvParameterInfo* J106::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &parameterTable[index] : nullptr;
}

void J106::applyTempo() noexcept
{
    if (getParameter(J106Parameters::lfoSync) > 0.5f)
        updateLfoRate();
    if (getParameter(J106Parameters::arpeggiatorSync) > 0.5f)
        updateArpStep();
}

// Events ----

int J106::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const int type = event->kind & 0xF0;
    const bool keyUp = type == 0x80 || type == 0x20 || (type == 0x10 && event->data2 == 0);
    const bool keyDown = type == 0x10 && event->data2 != 0;
    if (!keyUp && !keyDown)
        return J5VeskSynth::processEvent(event);
    bool arpeggiating = false;
    {
        // A state load resets the arpeggiator: while one runs the keys go nowhere (the template
        // refuses note starts then too).
        const ArpWorkInFlight inFlight(rendersInFlight);
        if (isSuspended())
            return keyDown ? 0 : 1;
        if (keyUp)
            arp.keyReleased(event->data1);
        else
        {
            if (activeVoiceCount() == 0 && !lfoManual && getParameter(J106Parameters::lfoResync) > 0.5f)
                lfoPhase = lfoStartPhase(lfoShape);
            if (arp.hold)
            {
                const auto w = static_cast<std::int64_t>(sampleRate * 0.02f);
                arp.dropReleasedLatched(w);
                arp.latchWindow = 2 * w;
            }
            arp.keyPressed(event->data1, event->data2, event->frameOffset);
        }
        arpeggiating = arp.on;
    }
    if (arpeggiating)
        return 1; // the arpeggiator plays instead
    return J5VeskSynth::processEvent(event);
}

void J106::setSustain(bool pedal) noexcept { J5VeskSynth::setParameter(J106Parameters::arpeggiatorHold, pedal ? 1.0f : 0.0f); }

void J106::controllerChange(const J5MIDICC& ev) noexcept
{
    if (ev.controller == 1)
        J5VeskSynth::setParameter(J106Parameters::modWheelParameter, Tolvane::unitOfSevenBits(ev.value));
}

void J106::resetAllControllers() noexcept
{
    pitchStep = streamCopy.inverseSampleRate;
    bendSemitones = bendValue = 0.0f;
    setSustain(false);
}

void J106::pitchBend(const J5Pitch& ev) noexcept
{
    const float b = ev.position;
    const float range = static_cast<float>(b > 0.0f ? ev.rangeUp : ev.rangeDown);
    bendSemitones = range * b + ev.offset;
    pitchStep = ratioOfSemitones(bendSemitones) * inverseSampleRate;
    bendValue = b;
}

void J106::noteOnFromMidiProcessor(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept
{
    queueGeneratedNoteOn(*arpNoteQueue, note, velocity, frameTime);
}

void J106::noteOffFromMidiProcessor(std::int32_t note, std::int32_t frameTime) noexcept
{
    queueGeneratedNoteOff(*arpNoteQueue, note, frameTime);
}

void J106::releaseFinishedVoices(std::int64_t frames) noexcept
{
    const ArpWorkInFlight inFlight(rendersInFlight);
    if (!isSuspended())
    {
        if (arp.on)
            arp.process(frames);
        else if (arp.soundingNote >= 0)
        {
            // The arpeggiator was switched off while its note sounded.
            noteOffFromMidiProcessor(arp.soundingNote + 12 * arp.position.octaveStep, 0);
            arp.soundingNote = -1;
            arp.lastNoteOnTime = 0;
        }
    }
    J5VeskSynth::releaseFinishedVoices(frames);
}

// LFO ----

float J106::lfoStartPhase(std::int32_t shape) noexcept
{
    switch (shape)
    {
    case 2: return 0.5f;
    case 3:
    case 6:
    case 7: return 0.0f;
    default: return -1.0f;
    }
}

float J106::tickLfo() noexcept
{
    float p = lfoPhase;
    if (p >= 1.0f)
    {
        p -= 2.0f;
        if (lfoShape >= 6)
        {
            lfoPreviousRandom = lfoRandom;
            lfoRandom = static_cast<float>(std::rand()) * 4.656612873e-10f;
        }
    }
    lfoPhase = p + lfoIncrement;
    float v;
    switch (lfoShape)
    {
    case 0: v = (p + 1.0f) * 0.5f; break;
    case 1: v = 1.0f - (p + 1.0f) * 0.5f; break;
    case 2: v = std::fabs(p); break;
    case 3: v = 2.0f * p * (1.0f - std::fabs(p)) + 0.5f; break; // a parabolic sine
    case 4: v = p < 0.0f ? 0.0f : 1.0f; break;
    case 5: v = p < 0.0f ? 0.5f : 1.0f; break;
    case 6: v = lfoRandom; break;
    case 7: v = lfoRandom + (lfoPreviousRandom - lfoRandom) * (1.0f - p) * 0.5f; break;
    default: v = 0.5f; break;
    }
    lfoOutput = v;
    return v;
}

float J106::pitchModulation(float x) noexcept
{
    float k = (x + 1.0f) * 0.5f * 976.0f;
    k = std::clamp(k, 0.0f, static_cast<float>(pitchTableSize - 2));
    const int i = static_cast<int>(k);
    const float* t = pitchTable().entries;
    return t[i] + (t[i + 1] - t[i]) * (k - static_cast<float>(i));
}

// Block ----

void J106::fillNoise(std::int64_t frames, bool chorusHiss) noexcept
{
    if (chorusHiss)
        chorusNoiseRandom.fillBipolar(noiseBuffer.data(), frames);
    else
        fillRandom(noiseBuffer.data(), frames);
    if (getParameter(J106Parameters::noiseModel) > 0.5f)
    {
        float& state = chorusHiss ? chorusNoiseToneState : noiseToneState;
        float y = state;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            y += (noiseBuffer[static_cast<std::size_t>(i)] - y) * noiseToneCoefficient;
            y = (y + 1.0f) - 1.0f;
            noiseBuffer[static_cast<std::size_t>(i)] = y;
        }
        state = y;
    }
}

bool J106::renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    (void)in;
    const bool anyVoice = activePool->count != 0;
    if (!anyVoice && chorusNoiseLevel == 0.0f)
        return false;
    bool any = false;
    if (noteStarted)
    {
        // The output stage wakes here, as it does at input (a note's first samples may be 0).
        noteStarted = false;
        if (wakeFrame < 0)
            wakeFrame = offset;
    }
    // Pieces longer than the block buffers (a host that exceeds its block size) go in chunks.
    const auto chunk = static_cast<std::int64_t>(lfoBuffer.size());
    for (std::int64_t done = 0; done < frames; done += chunk)
    {
        const std::int64_t n = std::min(chunk, frames - done);
        if (anyVoice)
        {
            if (lfoGate)
                for (std::int64_t i = 0; i < n; ++i)
                    lfoBuffer[static_cast<std::size_t>(i)] = 2.0f * tickLfo() - 1.0f;
            else
                std::fill(lfoBuffer.begin(), lfoBuffer.begin() + n, 0.0f);
        }
        fillNoise(n);
        for (std::uint64_t i = 0; i < activePool->count; ++i)
        {
            J5VeskSynthVoiceBase* v = activePool->voices[i];
            if (v->finished)
                continue;
            any = true;
            if (!v->render(out[0] + offset + done, out[1] + offset + done, n))
                v->finished = true;
        }
    }
    return any;
}

void J106::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    outputSounding = false;
    wakeFrame = -1;
    if (!chorusNoiseSeeded.load(std::memory_order_relaxed))
    {
        // The chorus's hiss from a stream of its own, seeded from the thread's generator without
        // drawing from it (shared with the voices' noise, each took values in the order the
        // calls fell).
        chorusNoiseSeeded.store(true, std::memory_order_relaxed);
        chorusNoiseRandom.seed(std::uint64_t{0x4A313036} << 32 | randomStateForThisThread());
        chorusNoiseToneState = 0.0f;
    }
    J5VeskSynth::process(in, out, frames, flags, offset);
    if (flags && outputSounding)
        *flags &= ~std::uint64_t{2};
}

void J106::renderChorus(float* left, float* right, std::int64_t frames, bool awake) noexcept
{
    if (frames <= 0)
        return;
    if (awake && chorus.getMode() == 0)
        std::memcpy(right, left, static_cast<std::size_t>(frames) * sizeof(float));
    const auto chunk = static_cast<std::int64_t>(noiseBuffer.size());
    for (std::int64_t done = 0; done < frames; done += chunk)
    {
        const std::int64_t n = std::min(chunk, frames - done);
        if (chorusNoiseLevel != 0.0f)
            fillNoise(n, true);
        if (awake)
        {
            if (chorusNoiseLevel != 0.0f)
                chorus.renderWithNoise(left + done, left + done, right + done, n, noiseBuffer.data(), chorusNoiseLevel);
            else
                chorus.render(left + done, left + done, right + done, n);
        }
        else if (chorusNoiseLevel != 0.0f)
            chorus.renderNoiseOnly(left + done, right + done, n, noiseBuffer.data(), chorusNoiseLevel);
        else
            chorus.writeSilence(n);
    }
    if (awake || chorusNoiseLevel != 0.0f)
        outputSounding = true;
}

void J106::postProcess(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    (void)flags;
    float* left = out[0] + offset;
    float* right = out[1] + offset;

    // Tone stage: a fixed trapezoidal state-variable filter, unity at low frequencies and a
    // fourfold lift at the top of the band; then the high-pass on the sum.
    constexpr float ta1 = 0.19526215f, ta2 = 0.2761424f, ta3 = 0.3905243f;
    const float keep = 1.0f - hpfCoefficient;
    float t1 = toneState[0], t2 = toneState[1];
    float y = hpfOutput, xp = hpfInput;

    // The stage sleeps (writes zeros, the chorus line takes zeros) from a cell boundary of a
    // grid counted from the reset when the cell before had no input and its states have died
    // away, and wakes at the first frame with input: the same frames at every call size.
    std::int64_t runStart = 0;
    bool runAwake = !outputAsleep;
    // The chorus runs over each stretch of one state at once.
    const auto mark = [&](std::int64_t at) {
        if (runAwake == !outputAsleep)
            return;
        renderChorus(left + runStart, right + runStart, at - runStart, runAwake);
        runStart = at;
        runAwake = !outputAsleep;
    };
    const auto cellStart = [&] {
        const bool quiet = !cellHadInput && std::fabs(t1) < 1e-6f && std::fabs(t2) < 1e-6f && std::fabs(y) < 1e-6f;
        if (quiet && !outputAsleep)
            t1 = t2 = y = xp = 0.0f;
        outputAsleep = quiet;
        cellHadInput = false;
    };
    outputGrid.split(frames, cellStart, [&](std::int64_t i, std::int64_t count) {
        mark(i);
        const std::int64_t cellEnd = i + count;
        std::int64_t j = i;
        if (outputAsleep)
        {
            const std::int64_t wake = wakeFrame >= offset ? wakeFrame - offset : frames;
            while (j < cellEnd && j < wake && left[j] == 0.0f && right[j] == 0.0f)
                ++j;
            std::fill(left + i, left + j, 0.0f);
            std::fill(right + i, right + j, 0.0f);
            if (j < cellEnd)
                outputAsleep = false;
            mark(j);
        }
        for (; j < cellEnd; ++j)
        {
            const float x = left[j];
            if (x != 0.0f || right[j] != 0.0f)
                cellHadInput = true;
            const float b = ta1 * t1 + ta2 * (x - t2);
            const float l = t2 + ta2 * t1 + ta3 * (x - t2);
            t1 = 2.0f * b - t1;
            t2 = 2.0f * l - t2;
            const float tone = 4.0f * x - 3.0f * b - 3.0f * l;
            y = ((y + tone - xp) * keep + 1.0f) - 1.0f;
            xp = tone;
            left[j] = y;
        }
    });
    renderChorus(left + runStart, right + runStart, frames - runStart, runAwake);
    toneState[0] = t1;
    toneState[1] = t2;
    hpfOutput = y;
    hpfInput = xp;
}
} // namespace Olvex::J5M
