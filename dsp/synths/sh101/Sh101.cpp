#include "dsp/synths/sh101/Sh101.h"
#include "dsp/synths/sh101/Sh101Curves.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "platform/base/SevenBitValue.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Olvex::J5M::SH101
{
namespace
{
constexpr float twoPiInverse = 0.15915494f; // 1 / (2 pi)
} // namespace

Sh101::Sh101(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : J5VeskSynth<64ul, 0ul>(parentNode, info, sh101VoiceCost), arp(this), sequencer(this)
{
    buildTable();
    for (int i = 0; i < 64; ++i)
    {
        voices[i].engine = this;
        voices[i].finished = true;
        embeddedPool.voices[i] = &voices[i];
    }
    sequencerNoteQueue = std::make_unique<TimeStampedQueue<J5NoteOn, 128ul>>(&J5VeskSynth::dispatchGeneratedNote, this);
    polyphony = 1;
    monoLegato = true;
    sequencer.useGlobalGate = false;
    initParameters(parameterTable, parameterCount, parameterCount);
    fs = streamRate(info);
    inverseFs = 1.0f / fs;
    pitchStep = inverseFs;
    (void)Sh101Curves::pitchModulationTable();
    keyPressureQueue->setEnabled(false);
    channelPressureQueue->setEnabled(false);
    addQueue(sequencerNoteQueue.get());
    sameNoteMode = 2;
    lfoBuffer.assign(512, 0.0f);
    envelopeScratch.assign(512, 0.0f);
    noiseBuffer.assign(512, 0.0f);
}

Sh101::~Sh101() = default;

bool Sh101::setStreamInfo(xvStreamInfo* info)
{
    fs = streamRate(info);
    inverseFs = 1.0f / fs;
    const float x = inverseFs;
    pitchStep = x;
    bendSemitones = bendValue = 0.0f;
    gateReleaseCoefficient = std::pow(0.75f, 44100.0f * x / 64.0f);
    gateAttackCoefficient = std::exp2(-44100.0f * x / 32.0f);
    dcCoefficient = 4.0f * x / (twoPiInverse + 4.0f * x);
    dcPreviousInput = dcPreviousOutput = 0.0f;
    decimatorPosition = decimatorHeld = decimatorPreviousInput = 0.0f;
    sequencer.running = false;
    sequencer.recordMode = false;
    sequencer.resyncPending = true;
    sequencer.gateOpen = false;
    sequencer.tiePending = false;
    sequencer.stopPending = false;
    sequencer.activeNotes = 0;
    sequencer.startDelay = 0;
    sequencer.lanes[0].soundingNote = -1;
    const std::size_t block = info && info->blockSize > 0 ? static_cast<std::size_t>(info->blockSize) : 512;
    lfoBuffer.assign(block, 0.0f);
    envelopeScratch.assign(block, 0.0f);
    noiseBuffer.assign(block, 0.0f);
    noiseSmoothCoefficient = 1000.0f * x / (1000.0f * x + twoPiInverse);
    noiseToneCoefficient = 2800.0f * x / (2800.0f * x + twoPiInverse);
    noiseSmoothState = noiseToneState = 0.0f;
    lengthFollowsRecording = false;
    // The momentary buttons act when pressed, never when a state or a new rate re-applies them.
    for (const std::int32_t b : momentaryControls)
        xvDSP::setParameter(b, 0.0f);
    for (std::int64_t i = 0; i < parameterCount; ++i)
    {
        if (isSnapshotActive())
        {
            snapshot[static_cast<std::size_t>(i)] = getParameter(i);
            continue;
        }
        const float v = getParameter(i);
        xvDSP::setParameter(i, v);
        parameterChanged(i, v);
    }
    lengthFollowsRecording = true;
    lfoPhase = -1.0f;
    arp.reset();
    return J5VeskSynth::setStreamInfo(info);
}

void Sh101::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    J5VeskSynth::tempoChanged(mask, positionChange);
    const xvStreamInfo* info = getStreamInfo();
    if ((mask & 0x4) && sequencer.followTransport && info)
    {
        sequencer.transpose = 0;
        const double p = info->songPosition;
        const double s = info->samplesPerBeat;
        const std::int32_t len = sequencer.stepLength > 0 ? sequencer.stepLength : 1;
        const auto whole = static_cast<std::int64_t>(p * s);
        const std::int64_t k = whole / len + ((static_cast<std::int64_t>((p - std::floor(p)) * s) != 0) ? 1 : 0);
        const std::int32_t l = sequencer.length > 0 ? sequencer.length : 1;
        sequencer.currentStep = static_cast<std::int32_t>(((k % l) + l) % l);
        sequencer.oddStep = (sequencer.currentStep & 1) != 0;
        showStep(sequencer.currentStep + 1);
        // The LFO restarts where the step count puts it inside its cycle.
        const float c = lfoIncrement * 0.5f;
        const auto period = static_cast<std::int64_t>(1.0f / c);
        if (period > 0)
            lfoPhase = static_cast<float>(k % period) * c * 2.0f - 1.0f;
    }
}

// Events ----

int Sh101::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const int type = event->type();
    const bool start = type == 0x10 && event->data2 != 0;
    const bool stop = type == 0x80 || type == 0x20 || (type == 0x10 && event->data2 == 0);
    if (!start && !stop)
        return J5VeskSynth::processEvent(event);
    if (isSuspended())
        return start ? 0 : 1;
    bool consumed = false;
    if (stop)
        arp.keyReleased(event->data1);
    else
    {
        if (sequencer.running)
        {
            if (sequencer.recordMode)
                recordStep(event->data1, event->data2);
            const xvStreamInfo* info = getStreamInfo();
            if (sequencer.followTransport && info && info->playing)
            {
                sequencer.transpose = static_cast<std::int32_t>(event->data1) - 60;
                consumed = true;
            }
        }
        arp.keyPressed(event->data1, event->data2, event->frameOffset);
    }
    if (consumed || arp.on)
        return 1;
    if (type == 0x80)
    {
        xvEvent off = *event;
        off.kind = static_cast<std::uint8_t>(0x20 | (event->kind & 0x0F));
        return J5VeskSynth::processEvent(&off);
    }
    return J5VeskSynth::processEvent(event);
}

void Sh101::idle()
{
    xvDSP::idle();
    for (const std::int32_t b : momentaryControls)
        if (getParameter(b) > 0.5f)
            setParameter(b, 0.0f);
}

void Sh101::noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept
{
    queueGeneratedNoteOn(*sequencerNoteQueue, note, velocity, frameTime);
    if (sequencer.running)
        showStep(sequencer.currentStep + 1);
}

void Sh101::noteOff(std::int32_t note, std::int32_t frameTime) noexcept
{
    queueGeneratedNoteOff(*sequencerNoteQueue, note, frameTime);
}

void Sh101::setSustain(bool down) noexcept { setParameter(pArpHold, down ? 1.0f : 0.0f); }

void Sh101::controllerChange(const J5MIDICC& ev) noexcept
{
    if (ev.controller == 1)
        modWheel = Tolvane::unitOfSevenBits(ev.value);
}

void Sh101::resetAllControllers() noexcept
{
    pitchStep = inverseFs;
    bendSemitones = bendValue = 0.0f;
    modWheel = 0.0f;
    setSustain(false);
}

void Sh101::pitchBend(const J5Pitch& ev) noexcept
{
    const float b = ev.position;
    const float range = static_cast<float>(b > 0.0f ? ev.rangeUp : ev.rangeDown);
    bendSemitones = range * b + ev.offset;
    pitchStep = ratioOfSemitones(bendSemitones) * inverseFs;
    bendValue = b;
}

// Block steps ----

void Sh101::releaseFinishedVoices(std::int64_t frames) noexcept
{
    if (!isSuspended())
    {
        if (arp.on)
            arp.process(frames);
        else
        {
            if (arp.soundingNote >= 0)
            {
                noteOff(arp.soundingNote + 12 * arp.position.octaveStep, 0);
                arp.soundingNote = -1;
                arp.lastEventFrame = 0;
            }
            sequencer.tick(frames);
            if (sequencer.running)
                showStep(sequencer.currentStep + 1);
        }
    }
    J5VeskSynth::releaseFinishedVoices(frames);
}

void Sh101::applyStagedParameters(std::vector<float>& staged) noexcept
{
    if (getParameter(pSeqLocked) <= 0.5f)
        return;
    auto keep = [&](std::int64_t i) {
        if (static_cast<std::size_t>(i) < staged.size())
            staged[static_cast<std::size_t>(i)] = getParameter(i);
    };
    keep(pSeqCurrentStep);
    keep(pSeqPlaybackSteps);
    for (std::int64_t i = pSeqTranspose; i <= pFirstStep + steps - 1; ++i)
        keep(i);
}

float Sh101::lfoTick() noexcept
{
    float p = lfoPhase;
    if (p >= 1.0f)
    {
        p -= 2.0f;
        if (lfoShape == 6 || lfoShape == 7)
        {
            lfoPreviousRandom = lfoRandom;
            lfoRandom = static_cast<float>(std::rand()) * 4.656612873077393e-10f;
        }
    }
    lfoPhase = p + lfoIncrement;
    float v;
    switch (lfoShape)
    {
    case 0: v = (p + 1.0f) * 0.5f; break;
    case 1: v = 1.0f - (p + 1.0f) * 0.5f; break;
    case 2: v = 1.0f - std::fabs(p); break;
    case 3: v = 2.0f * p * (1.0f - std::fabs(p)) + 0.5f; break;
    case 4: v = p < 0.0f ? 1.0f : 0.0f; break;
    case 5: v = p < 0.0f ? 1.0f : 0.5f; break;
    case 6: v = lfoRandom; break;
    case 7: v = lfoRandom + (lfoPreviousRandom - lfoRandom) * (1.0f - p) * 0.5f; break;
    case 8: v = 0.0f; break;
    default: v = 0.5f; break;
    }
    lfoOutput = v;
    return v;
}

void Sh101::prepareBlock(std::int64_t n) noexcept
{
    float* noise = noiseBuffer.data();
    fillRandom(noise, n);
    float a = noiseSmoothState, b = noiseToneState;
    for (std::int64_t i = 0; i < n; ++i)
    {
        float x = noise[i] * 8.0f;
        x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
        a = Sh101Curves::flushDenormal(a + (x - a) * noiseSmoothCoefficient);
        b = Sh101Curves::flushDenormal(b + (a - b) * noiseToneCoefficient);
        noise[i] = b < -0.9f ? -0.9f : (b > 0.9f ? 0.9f : b);
    }
    noiseSmoothState = a;
    noiseToneState = b;
    const float m = getParameter(pModWheelLfoAmount);
    const float g = m * (modWheel - 1.0f) + 1.0f;
    float* lfo = lfoBuffer.data();
    for (std::int64_t i = 0; i < n; ++i)
        lfo[i] = (2.0f * lfoTick() - 1.0f) * g;
    if (lfoShape == 8)
        for (std::int64_t i = 0; i < n; ++i)
            lfo[i] = noise[i] * g;
}

void Sh101::renderSpan(float* left, float* right, std::int64_t frames) noexcept
{
    prepareBlock(frames);
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        J5VeskSynthVoiceBase* v = activePool->voices[i];
        if (v->finished)
            continue;
        if (!v->render(left, right, frames))
            v->finished = true;
    }
}

bool Sh101::renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    (void)in;
    bool any = false;
    for (std::uint64_t i = 0; i < activePool->count && !any; ++i)
        any = !activePool->voices[i]->finished;
    if (!any)
    {
        lfoPhase += static_cast<float>(frames) * lfoIncrement;
        if (lfoPhase > 1.0f)
            lfoPhase -= static_cast<float>(static_cast<int>(lfoPhase) + 1);
        return false;
    }
    blockSounded = true;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    // The shared buffers hold one stream block; longer calls render in pieces of that size.
    const auto chunk = static_cast<std::int64_t>(lfoBuffer.size());
    std::int64_t done = 0;
    while (done < frames)
    {
        std::int64_t n = frames - done < chunk ? frames - done : chunk;
        if (vcaEnvTrigger != 0)
            renderSpan(left + done, right + done, n);
        else
        {
            // The LFO gates the envelope: split at its zero crossing and its cycle start.
            const float p = lfoPhase;
            const float h = lfoSamplesPerHalf;
            const auto z = static_cast<std::int64_t>((p < 0.0f ? -p : 2.0f - p) * h) + 1;
            const auto w = static_cast<std::int64_t>((1.0f - p) * h) + 1;
            n = n < z ? n : z;
            n = n < w ? n : w;
            renderSpan(left + done, right + done, n);
            for (std::uint64_t i = 0; i < activePool->count; ++i)
            {
                auto* v = static_cast<Voice*>(activePool->voices[i]);
                if (v->finished || !v->envelope.gate)
                    continue;
                if (n == z)
                    v->lfoRelease();
                else if (n == w)
                    v->lfoRetrigger();
            }
        }
        done += n;
    }
    return true;
}

void Sh101::postProcess(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    (void)flags; // the block's silence is known here: no voice rendered in it
    const bool silent = !blockSounded;
    blockSounded = false;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    const float keep = 1.0f - dcCoefficient;
    float y = dcPreviousOutput, xp = dcPreviousInput;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float x = silent ? 0.0f : left[i];
        y = Sh101Curves::flushDenormal((y + x - xp) * keep);
        xp = x;
        left[i] = y;
    }
    dcPreviousOutput = y;
    dcPreviousInput = xp;
    if (silent && frames > 0 && std::fabs(left[frames - 1]) < 1e-6f)
    {
        decimatorPosition = decimatorHeld = decimatorPreviousInput = 0.0f;
        std::memcpy(right, left, static_cast<std::size_t>(frames) * sizeof(float));
        return;
    }
    const float decimatorAmount = getParameter(pDecimator), crushAmount = getParameter(pBitCrush);
    if (getParameter(pLofiOnOff) > 0.5f && (decimatorAmount != 0.0f || crushAmount != 0.0f))
    {
        std::memcpy(right, left, static_cast<std::size_t>(frames) * sizeof(float));
        if (decimatorAmount != 0.0f)
        {
            float q = decimatorPosition, held = decimatorHeld, prev = decimatorPreviousInput;
            for (std::int64_t i = 0; i < frames; ++i)
            {
                const float x = left[i];
                q += 1.0f;
                if (q >= 0.0f)
                {
                    held = q * x + (1.0f - q) * prev;
                    q = 1.0f - decimation;
                }
                left[i] = held;
                prev = x;
            }
            decimatorPosition = q;
            decimatorHeld = held;
            decimatorPreviousInput = prev;
        }
        if (crushAmount != 0.0f)
            for (std::int64_t i = 0; i < frames; ++i)
                left[i] = std::trunc(left[i] * crushScale) * crushInverse;
        const float wet = getParameter(pLofiDryWet);
        for (std::int64_t i = 0; i < frames; ++i)
            left[i] = left[i] * wet + right[i] * (1.0f - wet);
    }
    const float gain = getParameter(pOutputVolume) * 0.25f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        left[i] *= gain;
        right[i] = left[i];
    }
}
} // namespace Olvex::J5M::SH101
