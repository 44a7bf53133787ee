// How OBSynth drives its arpeggiator and 32-step, 4-lane sequencer: the rows that set them, the
// exclusion of the two, the momentary buttons, recording, the locked pattern and the per-block
// tick.

#include "dsp/synths/obsynth/OBSynth.h"
#include "dsp/synths/obsynth/OBSynthTable.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
void OBSynth::writeRow(int row, float value) noexcept
{
    // The template stages the value during a state load, else stores it and calls back here.
    setParameter(row, value);
}

void OBSynth::showStep(std::int32_t step) noexcept
{
    const float shown = normalisedOf(StepSequencerCurrentStep, step + 1);
    if (getParameter(StepSequencerCurrentStep) != shown)
        xvDSP::setParameter(StepSequencerCurrentStep, shown);
}

void OBSynth::transportUpdate() noexcept
{
    const bool rec = getParameter(StepSequencerRecord) > 0.5f;
    const bool play = getParameter(StepSequencerPlayback) > 0.5f;
    seq.running = play || rec;
    seq.resyncPending = !seq.recordMode;
    seq.startDelay = 0;
    seq.stepCounter = seq.stepLength;
    seq.recordMode = rec;
    if (!rec)
    {
        seq.currentStep = 0;
        seq.oddStep = false;
        seq.resyncPending = seq.running;
        seq.startDelay = 0;
        seq.stepCounter = seq.stepLength;
    }
    showStep(seq.currentStep);
}

void OBSynth::recordNote(int key, int velocity, std::int32_t frameTime) noexcept
{
    const std::int32_t s = seq.currentStep;
    if (seq.chordCounter == -1 || seq.chordCounter + frameTime > seq.chordWindow)
    {
        seq.chordCounter = 0;
        seq.recordLane = 0;
    }
    else
        seq.recordLane = (seq.recordLane + 1) % 4;
    const int lane = seq.recordLane;
    auto& step = seq.lanes[lane].steps[s];
    step.note = key;
    step.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 1, 127));
    step.enabled = true;
    const OBSynthTypes& t = OBSynthTypes::get();
    const bool legatoOn = getParameter(StepSequencerLegato) > 0.5f;
    xvDSP::setParameter(FirstGateRow + s, legatoOn ? 1.0f : OBSynthTable::gateDefault);
    seq.gate[s] = legatoOn ? 1.0f : 0.98f * OBSynthTable::gateDefault + 0.01f;
    xvDSP::setParameter(FirstNoteRow + 32 * lane + s, t.stepNote->indexToNormalised(step.note));
    xvDSP::setParameter(FirstVelocityRow + 32 * lane + s, t.velocity.indexToNormalised(step.velocity));
    xvDSP::setParameter(FirstEnableRow + 32 * lane + s, 1.0f);
    showStep(s);
}

void OBSynth::tieOrRest(std::int32_t code) noexcept
{
    const std::int32_t s = seq.currentStep;
    if (seq.running && seq.recordMode)
    {
        if (seq.chordCounter == -1 || seq.chordCounter > seq.chordWindow)
        {
            seq.chordCounter = 0;
            seq.recordLane = 0;
        }
        else
            seq.recordLane = (seq.recordLane + 1) % 4;
        auto& step = seq.lanes[seq.recordLane].steps[s];
        step.note = code;
        step.velocity = 127;
        step.enabled = true;
    }
    const auto& step = seq.lanes[seq.recordLane].steps[s];
    if (step.note >= 0 && step.note <= 129)
        xvDSP::setParameter(FirstNoteRow + 32 * seq.recordLane + s, OBSynthTypes::get().stepNote->indexToNormalised(step.note));
    showStep(s);
}

void OBSynth::shiftPattern(bool left) noexcept
{
    seq.stopPending = true;
    const int n = seq.length;
    if (n < 1)
        return;
    // Rows hold the pattern as normalised values: rotating the rows rotates the pattern.
    const auto rotate = [&](int first) {
        float v[32];
        for (int s = 0; s < n; ++s)
            v[s] = getParameter(first + s);
        for (int s = 0; s < n; ++s)
        {
            const int from = left ? (s + 1) % n : (s + n - 1) % n;
            writeRow(first + s, v[from]);
        }
    };
    for (int l = 0; l < 4; ++l)
    {
        rotate(FirstNoteRow + 32 * l);
        rotate(FirstVelocityRow + 32 * l);
    }
    rotate(FirstGateRow);
}

void OBSynth::clearPattern() noexcept
{
    seq.stopPending = true;
    for (int r = FirstNoteRow; r < FirstVelocityRow; ++r)
        writeRow(r, 1.0f);
    for (int r = FirstGateRow; r < FirstTransposeRow; ++r)
        writeRow(r, OBSynthTable::gateDefault);
    writeRow(StepSequencerCurrentStep, 0.0f);
    writeRow(StepSequencerNumPlaybackSteps, 0.0f);
    recordDefinesLength = 1;
}

void OBSynth::resyncToTransport() noexcept
{
    const double p = streamCopy.songPosition;
    const double q = streamCopy.samplesPerBeat;
    const std::int64_t len = std::max<std::int32_t>(seq.stepLength, 1);
    const std::int64_t length = std::max<std::int32_t>(seq.length, 1);
    const auto whole = static_cast<std::int64_t>(p * q);
    const auto into = static_cast<std::int64_t>((p - std::floor(p)) * q);
    const std::int64_t step = (whole / len + (into != 0 ? 1 : 0)) % length;
    seq.currentStep = static_cast<std::int32_t>(step);
    seq.oddStep = seq.oddStep != ((step & 1) != 0);
    showStep(seq.currentStep);
}

void OBSynth::parameterChangedSequencer(int row, float v, int idx) noexcept
{
    const OBSynthTypes& t = OBSynthTypes::get();
    if (row >= FirstNoteRow && row < FirstVelocityRow)
    {
        const int k = row - FirstNoteRow;
        seq.lanes[k / 32].steps[k % 32].note = idx;
        return;
    }
    if (row >= FirstVelocityRow && row < FirstGateRow)
    {
        const int k = row - FirstVelocityRow;
        seq.lanes[k / 32].steps[k % 32].velocity = static_cast<std::uint8_t>(std::clamp(idx, 1, 127));
        return;
    }
    if (row >= FirstGateRow && row < FirstTransposeRow)
    {
        seq.gate[row - FirstGateRow] = v == 1.0f ? 1.0f : 0.98f * v + 0.01f;
        return;
    }
    if (row >= FirstTransposeRow && row < 580)
    {
        seq.lanes[row - FirstTransposeRow].baseNote = idx;
        return;
    }
    if (row >= FirstEnableRow && row < StepSequencerTie)
    {
        const int k = row - FirstEnableRow;
        seq.lanes[k / 32].steps[k % 32].enabled = v > 0.5f;
        return;
    }
    switch (row)
    {
    case ArpeggiatorOn:
    {
        const bool on = v >= 0.5f;
        if (on && getParameter(StepSequencerOn) >= 0.5f)
            writeRow(StepSequencerOn, 0.0f);
        const bool was = arp.on;
        arp.on = on;
        if (on && !was)
            arp.startPosition();
        if (on)
        {
            heldNotes.clear();
            for (std::uint64_t i = 0; i < activePool->count; ++i)
            {
                J5VeskSynthVoiceBase* voice = activePool->voices[i];
                if (voice->killing)
                    continue;
                voice->killing = true;
                voice->finished = true;
                voice->controllerChanged(); // the hard stop
            }
        }
        return;
    }
    case ArpeggiatorStepSeqSyncToDaw:
        arp.transportSync = v >= 0.5f;
        seq.followTransport = v >= 0.5f;
        if (v < 0.5f)
            seq.startDelay = 0;
        return;
    case ArpeggiatorSync:
        rows[ArpeggiatorSpeed].type = v > 0.5f ? static_cast<const xvParameterType*>(&t.division) : &t.lfospeed;
        applyStepLength();
        notifyObserver(3, ArpeggiatorSpeed, nullptr, 0);
        return;
    case ArpeggiatorSpeed: applyStepLength(); return;
    case ArpeggiatorRange: arp.octaveRange = std::clamp(idx, 1, 3); return;
    case ArpeggiatorPlayMode: arp.mode = idx; return;
    case ArpeggiatorPattern: arp.pattern = idx; return;
    case ArpeggiatorStride: arp.stride = idx + 1; return;
    case ArpeggiatorStrideReset: arp.strideResetOnCycle = v > 0.5f; return;
    case ArpeggiatorGate:
        arp.gate = 0.98f * v + 0.01f;
        return;
    case ArpeggiatorSwing:
        arp.swing = 0.5f * v;
        seq.swing = 0.5f * v;
        return;
    case ArpeggiatorHold:
    {
        arp.setHold(v > 0.5f);
        sustain = v > 0.5f;
        const bool s = getSustain();
        for (std::uint64_t i = 0; i < activePool->count; ++i)
            activePool->voices[i]->setSustain(s);
        return;
    }
    case StepSequencerOn:
        if (v >= 0.5f && getParameter(ArpeggiatorOn) >= 0.5f)
            writeRow(ArpeggiatorOn, 0.0f);
        seq.running = v >= 0.5f;
        seq.resyncPending = !seq.recordMode;
        seq.startDelay = 0;
        seq.stepCounter = seq.stepLength;
        return;
    case StepSequencerPlayback:
        if (v > 0.5f && getParameter(StepSequencerRecord) > 0.5f)
            writeRow(StepSequencerRecord, 0.0f);
        transportUpdate();
        return;
    case StepSequencerRecord:
        if (v > 0.5f && getParameter(StepSequencerPlayback) > 0.5f)
            writeRow(StepSequencerPlayback, 0.0f);
        if (v <= 0.5f && recordDefinesLength)
        {
            recordDefinesLength = 0;
            writeRow(StepSequencerNumPlaybackSteps, t.steps.indexToNormalised(seq.currentStep));
        }
        transportUpdate();
        return;
    case StepSequencerCurrentStep:
        seq.currentStep = std::clamp(idx - 1, 0, 31);
        seq.oddStep = seq.oddStep != (((idx - 1) & 1) != 0);
        return;
    case StepSequencerNumPlaybackSteps: seq.length = std::clamp(idx, 2, 32); return;
    case StepSequencerTie:
        if (v > 0.5f)
            tieOrRest(Midi::StepSequencer<32, 4>::tie);
        return;
    case StepSequencerRest:
        if (v > 0.5f)
            tieOrRest(Midi::StepSequencer<32, 4>::none);
        return;
    case StepSequencerLegato:
        writeRow(FirstGateRow + std::clamp(seq.currentStep, 0, 31), v > 0.5f ? 1.0f : OBSynthTable::gateDefault);
        return;
    case StepSequencerClear:
        if (v > 0.5f)
            clearPattern();
        return;
    case StepSequencerTimeShiftLeft:
        if (v > 0.5f)
            shiftPattern(true);
        return;
    case StepSequencerTimeShiftRight:
        if (v > 0.5f)
            shiftPattern(false);
        return;
    default: return; // 718 StepSequencerLocked acts at state loads
    }
}

void OBSynth::releaseFinishedVoices(std::int64_t frames) noexcept
{
    if (!isSuspended())
    {
        if (arp.on)
            arp.process(frames);
        else if (seq.running || seq.activeNotes != 0)
        {
            seq.tick(frames);
            if (seq.running)
                showStep(seq.currentStep);
        }
    }
    J5VeskSynth::releaseFinishedVoices(frames);
}

void OBSynth::loadState(std::vector<float>& snapshotValues, const void* data, std::int64_t size)
{
    (void)data, (void)size;
    if (getParameter(StepSequencerLocked) <= 0.5f)
        return;
    const auto keep = [&](int first, int last) {
        for (int r = first; r <= last && static_cast<std::size_t>(r) < snapshotValues.size(); ++r)
            snapshotValues[static_cast<std::size_t>(r)] = getParameter(r);
    };
    keep(StepSequencerCurrentStep, 579);
    keep(FirstEnableRow, 713);
}
} // namespace Olvex::J5M
