#include "dsp/synths/obsynth/OBSynth.h"

#include "dsp/core/NotePitch.h"
#include "dsp/synths/obsynth/OBSynthTable.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
// The 11-tap half-band low-pass; the taps sum to 1.
const float OBSynth::halfBandTaps[11] = {0.0130057801f, 0.0f, -0.0635838136f, 0.0f, 0.300578028f, 0.5f,
                                         0.300578028f,  0.0f, -0.0635838136f, 0.0f, 0.0130057801f};

void OBSynth::HalfBand::clear() noexcept
{
    for (auto& h : history)
        for (float& x : h)
            x = 0.0f;
}

void OBSynth::HalfBand::process(const float* inL, const float* inR, float* outL, float* outR, std::int64_t n) noexcept
{
    const float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    for (int c = 0; c < 2; ++c)
    {
        float* h = history[c]; // h[k] = x[2n - k] once the pair is in
        for (std::int64_t i = 0; i < n; ++i)
        {
            for (int k = 10; k >= 2; --k)
                h[k] = h[k - 2];
            h[1] = in[c][2 * i];
            h[0] = in[c][2 * i + 1];
            // Only the odd-free taps: 0, 2, 4, 5, 6, 8, 10.
            out[c][i] = halfBandTaps[5] * h[5] + halfBandTaps[4] * (h[4] + h[6]) + halfBandTaps[2] * (h[2] + h[8]) +
                        halfBandTaps[0] * (h[0] + h[10]);
        }
    }
}

OBSynth::OBSynth(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : J5VeskSynth<64ul, 8ul>(parentNode, info, voiceUnits), arp(this), seq(this)
{
    OBSynthTable::build(names, rows);
    seq.useGlobalGate = false; // each step plays its own gate row
    halfBand[0].clear();
    halfBand[1].clear();
    for (int i = 0; i < voiceCount; ++i)
    {
        voices[i].engine = this;
        voices[i].calibrationColumn = i % 32;
        embeddedPool.voices[i] = &voices[i];
    }
    generatedQueue = std::make_unique<TimeStampedQueue<J5NoteOn, 128ul>>(&J5VeskSynth::dispatchGeneratedNote, this);
    addQueue(generatedQueue.get());
    initParameters(rows, parameterCount, parameterCount);
    pitchIncrementScale = 1.0f / (info ? info->sampleRate : 44100.0f);
    pitchBendSemitones = 0.0f;
    patchHost = J5PatchHost::get(parentNode);
    setUpBuffers();
}

OBSynth::~OBSynth() = default;

const xvParameterInfo* OBSynth::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &rows[index] : nullptr;
}

bool OBSynth::isTempoSyncable(std::int64_t index) const noexcept { return OBSynthTable::isTempoSyncable(index); }

void OBSynth::setUpBuffers()
{
    const std::int32_t block = xvDSP::streamInfo ? xvDSP::streamInfo->blockSize : 512;
    const auto n = static_cast<std::size_t>(std::max(block, 1)) * static_cast<std::size_t>(oversampling);
    for (std::vector<float>* b : {&ampEnvBuffer, &filterEnvBuffer, &env3Buffer, &noiseBuffer, &globalLfoBuffer, &mixLeft,
                                  &mixRight, &midLeft, &midRight})
        b->assign(n, 0.0f);
    halfBand[0].clear();
    halfBand[1].clear();
    dcX[0] = dcX[1] = dcY[0] = dcY[1] = 0.0f;
    const float fs = xvDSP::streamInfo ? xvDSP::streamInfo->sampleRate : 44100.0f;
    const float x = 5.0f * (1.0f / fs) * oversamplingInverse;
    dcK = ((1.448f * x - 3.482f) * x + 2.897f) * x;
}

bool OBSynth::setStreamInfo(xvStreamInfo* info)
{
    J5VeskSynth::setStreamInfo(info);
    const float fs = xvDSP::streamInfo ? xvDSP::streamInfo->sampleRate : 44100.0f;
    pitchIncrementScale = (1.0f / fs) * oversamplingInverse;
    pitchBendSemitones = 0.0f;
    arp.reset();
    engineHeldNotes.clear();
    for (auto& lane : seq.lanes)
        lane.soundingNote = -1;
    seq.lastEventOffset = 0;
    seq.gateOpen = false;
    seq.tiePending = false;
    seq.activeNotes = 0;
    seq.stepCounter = seq.stepLength;
    seq.chordCounter = -1;
    chordWindow = xvDSP::streamInfo ? static_cast<std::int32_t>(0.05f * fs) : 2205;
    seq.chordWindow = chordWindow;
    lastNote = 255;
    applyModWheel(0.0f);
    recordDefinesLength = 0;
    if (!isSnapshotActive())
        for (int i = 0; i < parameterCount; ++i)
            setParameter(i, getParameter(i));
    recordDefinesLength = 1;
    return true;
}

void OBSynth::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    J5VeskSynth::tempoChanged(mask, positionChange);
    if (xvDSP::streamInfo)
    {
        streamCopy.copyFrom(*xvDSP::streamInfo);
        if ((mask & 4) && seq.followTransport)
            resyncToTransport();
    }
}

void OBSynth::applyTempo() noexcept
{
    if (xvDSP::streamInfo)
        streamCopy.copyFrom(*xvDSP::streamInfo);
    if (getParameter(GlobalLfoSync) >= 0.5f)
        computeGlobalLfoIncrement();
    if (getParameter(ArpeggiatorSync) >= 0.5f)
        applyStepLength();
    const OBSynthEnvSettings* s[3] = {&ampEnvSettings, &filterEnvSettings, &env3Settings};
    for (int e = 0; e < 3; ++e)
        if (s[e]->mode != 0 && s[e]->sync > 0)
            for (Voice& v : voices)
                v.envChanged[e] = true;
}

int OBSynth::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const int type = event->kind & 0xF0;
    if (type == 0x20 || type == 0x80 || (type == 0x10 && event->data2 == 0))
    {
        arp.keyReleased(event->data1);
        if (arp.on)
            return 1;
        return J5VeskSynth::processEvent(event);
    }
    if (type == 0x10)
    {
        if (activePool->count == 0)
        {
            globalLfo.phase = -1.0f;
            globalLfo.stopped = 0;
            globalLfo.rampLevel = 0.0f;
        }
        if (seq.running && seq.recordMode)
            recordNote(event->data1, event->data2, event->frameOffset);
        arp.keyPressed(event->data1, event->data2, event->frameOffset);
        if (arp.on)
            return 1;
        return J5VeskSynth::processEvent(event);
    }
    return J5VeskSynth::processEvent(event);
}

void OBSynth::noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept
{
    queueGeneratedNoteOn(*generatedQueue, note, velocity, frameTime);
    if (seq.running)
        showStep(seq.currentStep);
}

void OBSynth::noteOff(std::int32_t note, std::int32_t frameTime) noexcept
{
    queueGeneratedNoteOff(*generatedQueue, note, frameTime);
}

void OBSynth::idle()
{
    xvDSP::idle();
    for (const int row : {714, 716, 717, 284, 285})
        if (getParameter(row) > 0.5f)
            setParameter(row, 0.0f);
}

void OBSynth::controllerChange(const J5MIDICC& ev) noexcept
{
    if (ev.controller == 1)
        setParameter(ModWheelParameter, Tolvane::unitOfSevenBits(ev.value));
}

void OBSynth::setSustain(bool pedal) noexcept { setParameter(ArpeggiatorHold, pedal ? 1.0f : 0.0f); }

void OBSynth::pitchBend(const J5Pitch& ev) noexcept
{
    const float b = ev.position;
    const float semitones = b * static_cast<float>(b > 0.0f ? ev.rangeUp : ev.rangeDown) + ev.offset;
    pitchBendSemitones = semitones;
    pitchIncrementScale = ratioOfSemitones(semitones) * streamCopy.inverseSampleRate * oversamplingInverse;
}

void OBSynth::keyPressure(const J5KeyPressure& ev) noexcept
{
    for (Voice& v : voices)
        if (v.noteNumber == ev.key)
            v.pressure = static_cast<float>(ev.pressure) * (1.0f / 127.0f);
}

void OBSynth::channelPressure(const J5Aftertouch& ev) noexcept
{
    for (Voice& v : voices)
        v.pressure = Tolvane::unitOfSevenBits(ev.pressure);
}

void OBSynth::resetAllControllers() noexcept
{
    pitchIncrementScale = streamCopy.inverseSampleRate * oversamplingInverse;
    pitchBendSemitones = 0.0f;
    setSustain(false);
}

bool OBSynth::renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    (void)in;
    const std::int64_t m = frames * oversampling;
    const auto capacity = static_cast<std::int64_t>(globalLfoBuffer.size()) / oversampling;
    if (frames > capacity && capacity > 0)
    {
        // A span longer than the stream's block size: render it in parts.
        bool rendered = false;
        for (std::int64_t done = 0; done < frames; done += capacity)
            rendered = renderVoices(in, out, std::min(capacity, frames - done), offset + done) || rendered;
        return rendered;
    }
    bool any = false;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    fillGlobalLfoBuffer(m);
    // Voices add into the (oversampled) mix buffers; decimation and the DC blocker then add the
    // result into the host buffers.
    std::fill_n(mixLeft.data(), m, 0.0f);
    std::fill_n(mixRight.data(), m, 0.0f);
    float* target[2] = {mixLeft.data(), mixRight.data()};
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        J5VeskSynthVoiceBase* v = activePool->voices[i];
        if (v->finished)
            continue;
        any = true;
        if (!v->render(target[0], target[1], m))
            v->finished = true;
    }
    const float* srcL = mixLeft.data();
    const float* srcR = mixRight.data();
    if (oversampling >= 2)
    {
        halfBand[0].process(mixLeft.data(), mixRight.data(), midLeft.data(), midRight.data(), m / 2);
        srcL = midLeft.data();
        srcR = midRight.data();
        if (oversampling == 4)
        {
            halfBand[1].process(midLeft.data(), midRight.data(), mixLeft.data(), mixRight.data(), m / 4);
            srcL = mixLeft.data();
            srcR = mixRight.data();
        }
    }
    const float* src[2] = {srcL, srcR};
    float* dst[2] = {left, right};
    const float keep = 1.0f - dcK;
    for (int c = 0; c < 2; ++c)
    {
        float xp = dcX[c], yp = dcY[c];
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const float x = src[c][i];
            float y = (yp + x - xp) * keep;
            y += 1e-18f;
            y -= 1e-18f;
            xp = x;
            yp = y;
            dst[c][i] += y * outputGain;
        }
        dcX[c] = xp;
        dcY[c] = yp;
    }
    return any;
}
} // namespace Olvex::J5M
