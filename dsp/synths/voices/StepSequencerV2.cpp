#include "dsp/synths/voices/StepSequencerV2.h"

#include "dsp/core/J5Random.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
const float StepSequencerV2::gridBeats[15] = {1.0f / 16, 1.0f / 12, 1.0f / 8, 1.0f / 6, 1.0f / 4, 1.0f / 3, 3.0f / 8, 1.0f / 2,
                                              2.0f / 3,  3.0f / 4,  1.0f,     1.5f,     2.0f,     3.0f,     4.0f};
const float StepSequencerV2::syncPeriods[6] = {0.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f};

namespace
{
constexpr std::int8_t scaleTable[12][12] = {
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},      {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1}, {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 1, 0},
    {0, 1, 0, 0, -1, 0, 1, 0, 1, 0, 1, 0},     {0, 1, 0, 0, -1, 0, 1, 0, 1, 0, 0, -1},  {0, 0, -1, 0, -1, 0, 1, 0, 0, -1, 0, -1},
    {0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},      {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1},   {0, 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1},
    {0, -1, 1, 0, -1, 0, 1, 0, -1, -2, 0, -1}, {0, -1, -2, 1, 0, -1, 1, 0, -1, -2, 2, 1}, {0, -1, 1, 0, -1, 2, 1, 0, -1, -2, 2, 1},
};

int listIndexOf(const xvParameterInfo& row, float n) noexcept { return row.type ? row.type->normalisedToIndex(n) : 0; }

/** A name part of a path: 1..127 characters, no separators, no "..", no NUL. */
bool isSafeNamePart(const char* text, std::int64_t size) noexcept
{
    if (!text || size < 1)
        return false;
    const std::size_t n = strnlen(text, static_cast<std::size_t>(size));
    if (n < 1 || n >= StepSequencerV2::patternFolderCapacity)
        return false;
    if (std::memchr(text, '/', n) || std::memchr(text, '\\', n))
        return false;
    return !(n == 2 && text[0] == '.' && text[1] == '.') && !(n == 1 && text[0] == '.');
}

/** A base folder: below 1024 characters, no ".." component, no NUL inside. */
bool isSafeBaseFolder(const char* text, std::int64_t size) noexcept
{
    if (!text || size < 1)
        return false;
    const std::size_t n = strnlen(text, static_cast<std::size_t>(size));
    if (n < 1 || n >= StepSequencerV2::baseFolderCapacity)
        return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i)
        if (i == n || text[i] == '/' || text[i] == '\\')
        {
            if (i - start == 2 && text[start] == '.' && text[start + 1] == '.')
                return false;
            start = i + 1;
        }
    return true;
}
} // namespace

int StepSequencerV2::scaleCorrection(int s, int interval) noexcept
{
    return scaleTable[std::clamp(s, 0, 11)][((interval % 12) + 12) % 12];
}

StepSequencerV2::StepSequencerV2(xvDSP_Parent* parentNode, xvStreamInfo* info) : J5MidiPart(parentNode, info)
{
    noteStartRecord.kind = 0x10;
    noteStartRecord.setFloat(16, 1.0f);
    noteOffRecord.kind = 0x80;
    allNotesOffRecord.kind = 0xB0;
    allNotesOffRecord.data1 = 123;
    baseFolderText.reserve(baseFolderCapacity);
    patternFolderText.reserve(patternFolderCapacity);
    initParameters(parameterTable(), rowCount, rowCount);
    loading = true; // the defaults are no edit
    for (int r = 0; r < rowCount; ++r)
        if (r != presetRow)
            applyRow(r, values[r], true);
    loading = false;
    refreshTempo();
}

StepSequencerV2::~StepSequencerV2() = default;

// Output ----

void StepSequencerV2::sendToChildren(const xvEvent& e) noexcept { J5MidiPart::deliver(&e); }

void StepSequencerV2::sendNoteStart(int key, int velocity) noexcept
{
    noteStartRecord.data1 = static_cast<std::uint8_t>(key);
    noteStartRecord.data2 = static_cast<std::uint8_t>(std::clamp(velocity, 1, 127));
    noteStartRecord.frameOffset = 0;
    if (notesOn)
        sendToChildren(noteStartRecord);
}

void StepSequencerV2::sendNoteOff(int key) noexcept
{
    noteOffRecord.data1 = static_cast<std::uint8_t>(key);
    noteOffRecord.frameOffset = 0;
    if (notesOn)
        sendToChildren(noteOffRecord);
}

void StepSequencerV2::sendAllNotesOff() noexcept { sendToChildren(allNotesOffRecord); }

void StepSequencerV2::sendTarget(const char (&code)[5], float value) noexcept
{
    if (target)
        target->setData(fourCC(code), &value, 4);
}

void StepSequencerV2::sendTargetByte(const char (&code)[5], std::uint8_t value) noexcept
{
    if (target)
        target->setData(fourCC(code), &value, 1);
}

// Clock ----

void StepSequencerV2::refreshTempo() noexcept
{
    if (streamInfo && streamInfo->samplesPerBeat > 0.0)
    {
        samplesPerBeat = streamInfo->samplesPerBeat;
        beatsPerSample = streamInfo->beatsPerSample;
    }
}

double StepSequencerV2::position() const noexcept
{
    if (syncModeInEffect <= 1 || !streamInfo)
        return internalClock;
    return streamInfo->songPosition - referencePosition;
}

void StepSequencerV2::setPosition(double beats) noexcept
{
    if (syncModeInEffect <= 1 || !streamInfo)
        internalClock = beats;
    else
        streamInfo->songPosition = beats + referencePosition;
}

std::int32_t StepSequencerV2::computeNextEvent(double pos) const noexcept
{
    if (run == 0 || noteOnGrid)
        return stoppedFrames;
    const double L = stepLength;
    const double w = static_cast<double>(swingInEffect) * 0.33333;
    const double longStep = (1.0 + w) * L, shortStep = (1.0 - w) * L;
    double f = std::fmod(pos, 2.0 * L);
    if (f < 0.0)
        f += 2.0 * L;
    double t;
    if (f <= longStep)
        t = f < 0.001 ? (firstEvent ? 0.0 : longStep - f) : longStep - f;
    else
        t = 2.0 * L - f;
    double frames;
    if (phase == 0)
        frames = std::floor(t * samplesPerBeat + 0.5) + 1.0;
    else
    {
        const double dur = (currentStep % 2 == 0) ? longStep : shortStep;
        const double g = std::clamp(static_cast<double>(gate + steps[currentStep & 15].gateOffset), 0.01, 1.0);
        if (g >= 1.0)
            frames = std::floor(t * samplesPerBeat) - 1.0;
        else
            frames = std::floor((t - dur * (1.0 - g)) * samplesPerBeat + 0.5) + 1.0;
    }
    // Every event moves the clock on by at least a frame.
    return static_cast<std::int32_t>(std::clamp(frames, 1.0, static_cast<double>(stoppedFrames)));
}

// Run state ----

void StepSequencerV2::stopAllSounding() noexcept
{
    for (int i = 0; i < soundingCount; ++i)
    {
        sendNoteOff(soundingList[i]);
        sendTarget("SqGt", 0.0f);
    }
    soundingCount = 0;
}

void StepSequencerV2::reset() noexcept
{
    run = 0;
    phase = 0;
    sounding = -1;
    nextEvent = stoppedFrames;
    notesSent = false;
    restartPending = false;
    transposeDelta = 0;
    sendTargetByte("SqLg", 0);
    playedKeys.clear();
    heldCount = 0;
    soundingCount = 0;
    swingInEffect = swing;
    sendTarget("SqC1", 0.0f);
    sendTarget("SqC2", 0.0f);
    sendTarget("SqGt", 0.0f);
    sendTarget("SqVl", 0.0f);
    sendTarget("SqNt", 0.0f);
}

void StepSequencerV2::start(int key, bool keyPressed) noexcept
{
    if (keyPressed)
        baseKey = key;
    run = 1;
    phase = 0;
    swingInEffect = swing;
    syncModeInEffect = syncMode;
    firstEvent = true;
    if (syncModeInEffect <= 1)
    {
        currentStep = 0;
        internalClock = 0.0;
        nextEvent = 0;
        firstEvent = false;
        return;
    }
    if (streamInfo && !hostPlaying)
        streamInfo->songPosition = referencePosition;
    const double L = stepLength;
    currentStep = 0;
    if (syncPeriod >= 0.01f)
    {
        const double span = std::min(numSteps * L, static_cast<double>(syncPeriod));
        double p = std::fmod(position(), span);
        if (p < 0.0)
            p += span;
        const double steps = p / L;
        currentStep = static_cast<int>(steps) + ((steps - std::floor(steps)) >= 0.001 ? 1 : 0);
        currentStep %= numSteps;
    }
    nextEvent = computeNextEvent(position());
    firstEvent = false; // "at once" applies to this first event only
}

void StepSequencerV2::restartNow() noexcept
{
    if (sounding >= 0)
    {
        sendNoteOff(sounding);
        sounding = -1;
    }
    stopAllSounding();
    sendTargetByte("SqLg", 0);
    currentStep = 0;
    internalClock = 0.0;
    phase = 0;
    nextEvent = 0;
}

// Steps ----

int StepSequencerV2::chooseNote(int x, int mode) const noexcept
{
    if (mode == 1)
    {
        const float r = randomUnipolar();
        return x >= 0 ? static_cast<int>(static_cast<float>(x) * r + 0.5f) : static_cast<int>(static_cast<float>(x) * r - 0.5f);
    }
    if (mode == 2)
        return randomUnipolar() > 0.5f ? 0 : x;
    return x;
}

int StepSequencerV2::correct(int key) const noexcept
{
    if (!scaleOn)
        return key;
    const int i = (((key - root + 15) % 12) + 12) % 12;
    key += scaleCorrection(scale, i);
    if (key > 127)
        key -= 12;
    if (key < 0)
        key += 12;
    return key;
}

int StepSequencerV2::velocityFor(const Step& s) const noexcept
{
    switch (velocityMode)
    {
    case 1: return s.velocity;
    case 2: return baseVelocity;
    case 3: return (s.velocity + baseVelocity) / 2;
    default: return 100;
    }
}

void StepSequencerV2::startSounding(int key, int velocity) noexcept
{
    sendNoteStart(key, velocity);
    if (soundingCount < soundingCapacity)
        soundingList[soundingCount++] = key;
    else
        sendNoteOff(key); // no room to remember it: never leave a note hanging
}

void StepSequencerV2::playStep() noexcept
{
    const int s = currentStep & 15;
    const Step& st = steps[s];
    stepLastPlayed = s;
    if (s % 2 == 0)
        swingInEffect = swing;
    bool started = false;
    const int velocity = velocityFor(st);
    if (polyMode == 0)
    {
        const int x = chooseNote(st.note1, st.noteMode);
        const int key = correct(baseKey + x);
        if (st.on && key >= 0 && key <= 127)
        {
            if (key != sounding + transposeDelta || sounding < 0)
            {
                lastOffset = x;
                const int previous = sounding;
                sounding = key;
                if (previous == key)
                    sendNoteOff(previous); // the same key again: end the old one first
                sendNoteStart(key, velocity);
                if (previous >= 0 && previous != key)
                    sendNoteOff(previous);
                started = true;
            }
            else
                sounding = key;
        }
        else if (!st.on && sounding >= 0)
        {
            // An off step ends the note; forgetting it lets the next step sound the same key.
            sendNoteOff(sounding);
            sounding = -1;
        }
    }
    else if (polyMode == 1)
    {
        const Step& prev = steps[(s + numSteps - 1) % numSteps];
        const bool sameChord = prev.note1 == st.note1 && prev.note2 == st.note2 && prev.note3 == st.note3 && prev.note4 == st.note4;
        if (!(prev.join && sameChord))
        {
            if (prev.join)
                stopAllSounding();
            if (st.on)
            {
                const int offsets[4] = {st.note1, st.note2, st.note3, st.note4};
                for (int k = 0; k < 4; ++k)
                {
                    if (k > 0 && offsets[k] == -25)
                        continue;
                    const int x = chooseNote(offsets[k], st.noteMode);
                    const int key = correct(baseKey + x);
                    if (k == 0)
                        lastOffset = x;
                    if (key >= 0 && key <= 127)
                    {
                        startSounding(key, velocity);
                        started = true;
                    }
                }
            }
        }
        if (!st.on)
            stopAllSounding();
    }
    else
    {
        const Step& prev = steps[(s + numSteps - 1) % numSteps];
        if (st.on && !prev.join)
        {
            const int x = chooseNote(st.note1, st.noteMode);
            lastOffset = x;
            for (int i = 0; i < heldCount; ++i)
            {
                const int key = correct(heldKeys[i].key + x);
                if (key >= 0 && key <= 127)
                {
                    startSounding(key, velocity);
                    started = true;
                }
            }
        }
        if (!st.on)
            stopAllSounding();
    }
    if (lastOffset >= 0 && target)
    {
        sendTarget("SqGt", 1.0f);
        sendTarget("SqNt", static_cast<float>(lastOffset + 24) / 48.0f);
        sendTarget("SqVl", started ? Tolvane::unitOfSevenBits(st.velocity) : 0.0f);
    }
    transposeDelta = 0;
}

void StepSequencerV2::stepNoteOffs(bool forced) noexcept
{
    if (!forced && holdingRecordedKeys() && (autoJoin || (currentStep & 15) == lastRecordedStep))
        return; // recorded keys keep sounding
    const Step& st = steps[currentStep & 15];
    const bool due = forced || (st.on && !st.join);
    if (polyMode == 0)
    {
        if (due && sounding >= 0)
        {
            sendNoteOff(sounding);
            sounding = -1;
            sendTarget("SqGt", 0.0f);
        }
    }
    else if (due)
        stopAllSounding();
}

void StepSequencerV2::advanceStep() noexcept
{
    if (restartPending)
    {
        restartPending = false;
        currentStep = 0;
    }
    else
        currentStep = (currentStep + 1) % numSteps;
}

void StepSequencerV2::stepEvent() noexcept
{
    if (notesOn)
        notesSent = true;
    if (phase == 0)
    {
        if (run == 2)
        {
            stepNoteOffs(false);
            reset();
            return;
        }
        const int s = currentStep & 15;
        if (recordLatched)
        {
            if (click && s % 4 == 0 && target)
            {
                const float clickData[2] = {s == 0 ? 1.0f : 0.0f, clickVolume};
                target->setData(fourCC("Clck"), clickData, 8);
            }
            if (eraseHeld)
            {
                setParameter(25 + s, 0.0f);
                setParameter(41 + s, 0.5f);
                setParameter(105 + s, 0.5f);
                if (polyMode == 1)
                {
                    setParameter(57 + s, 0.5f);
                    setParameter(73 + s, 0.5f);
                    setParameter(121 + s, 0.0f);
                }
            }
            if (holdingRecordedKeys())
                writeRecordedStep(s);
            writeModWheel(s);
        }
        if (!(holdingRecordedKeys() && (autoJoin || s == lastRecordedStep)))
            playStep();
        else
            stepLastPlayed = s;
        phase = 1;
        if (ctrl1On)
            sendTarget("SqC1", steps[currentStep & 15].ctrl1);
        if (ctrl2On)
            sendTarget("SqC2", steps[currentStep & 15].ctrl2);
        return;
    }
    stepNoteOffs(false);
    phase = 0;
    if (run == 2)
    {
        run = 0;
        nextEvent = stoppedFrames;
        if (notesSent)
            sendAllNotesOff();
    }
    else if (!loop && currentStep == numSteps - 1)
    {
        const bool sent = notesSent;
        reset();
        if (sent)
            sendAllNotesOff();
    }
    else
        advanceStep();
}

// Blocks ----

void StepSequencerV2::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (resetRequest)
    {
        resetRequest = false;
        reset();
        sendAllNotesOff();
    }
    if (patternLoadedRequest)
    {
        patternLoadedRequest = false;
        sendAllNotesOff();
        currentStep %= numSteps;
    }
    if (record != recordLatched || play != playLatched)
    {
        const bool wasOn = recordLatched || playLatched;
        recordLatched = record;
        playLatched = play;
        baseKey = recordKey;
        baseVelocity = recordVelocity;
        if (wasOn && !(recordLatched || playLatched) && run != 0)
        {
            if (notesSent)
                sendAllNotesOff();
            reset();
        }
    }
    if (seqOn && run == 0 && (playLatched || recordLatched))
    {
        modWheelStepsLeft = 0;
        lastModWheelStep = -1;
        firstModWheelCapture = true;
        start(baseKey, false);
    }
    syncModeInEffect = syncMode;
    if (!seqOn || run == 0 || noteOnGrid)
    {
        J5MidiPart::process(in, out, frames, flags, offset);
        if (syncModeInEffect <= 1)
            internalClock += static_cast<double>(frames) * beatsPerSample;
        return;
    }
    const double p0 = position();
    std::int64_t done = 0;
    while (nextEvent < frames && run != 0)
    {
        const std::int64_t at = std::max<std::int64_t>(nextEvent, done);
        if (at > done)
        {
            J5MidiPart::process(in, out, at - done, flags, offset + done);
            done = at;
        }
        const double here = p0 + static_cast<double>(at) * beatsPerSample;
        setPosition(here);
        stepEvent();
        if (run == 0)
            break;
        nextEvent = static_cast<std::int32_t>(at) + computeNextEvent(here);
    }
    if (frames > done)
    {
        setPosition(p0 + static_cast<double>(done) * beatsPerSample);
        J5MidiPart::process(in, out, frames - done, flags, offset + done);
    }
    setPosition(p0);
    if (syncModeInEffect <= 1)
        internalClock = p0 + static_cast<double>(frames) * beatsPerSample;
    if (run != 0 && nextEvent != stoppedFrames)
        nextEvent -= static_cast<std::int32_t>(frames);
    else
        nextEvent = stoppedFrames;
}

// Stream, tempo, idle ----

bool StepSequencerV2::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    refreshTempo();
    resetRequest = false;
    record = recordLatched = play = playLatched = false;
    recordKey = 48;
    recordVelocity = 100;
    recordedVelocity = 1.0f;
    lastRecordedStep = 0;
    eraseHeld = false;
    modWheelValue = 0.5f;
    modWheelStepsLeft = 0;
    lastModWheelStep = -1;
    firstModWheelCapture = true;
    recordCount = 0;
    reset();
    if (loading)
        for (int r = 0; r < rowCount; ++r)
            if (r != presetRow)
                applyRow(r, values[r], true);
    return true;
}

void StepSequencerV2::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    refreshTempo();
    if (mask & xvTempoChange::transportStarted)
        hostPlaying = true;
    if (mask & xvTempoChange::transportStopped)
        hostPlaying = false;
    if (std::fabs(positionChange) > 0.25 && run != 0 && (playLatched || recordLatched))
    {
        playLatched = recordLatched = false;
        reset();
        run = 0;
        sendAllNotesOff();
    }
}

void StepSequencerV2::idle()
{
    if (!target || lookForTarget)
    {
        lookForTarget = false;
        if (patchHost)
            if (xvDSP* node = patchHost->getPartNode(1); node && node != this)
            {
                std::int64_t size = 0;
                if (node->getData(targetKey, &size))
                {
                    target = node;
                    sendTarget("SC1s", ctrl1Smoothing);
                    sendTarget("SC2s", ctrl2Smoothing);
                }
            }
    }
    xvDSP::idle();
}

const void* StepSequencerV2::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == lastStepKey)
    {
        lastStepAnswer = (run != 0 || noteOnGrid) ? stepLastPlayed : -1;
        if (outSize)
            *outSize = 4;
        return &lastStepAnswer;
    }
    if (outSize)
        *outSize = 0;
    return nullptr;
}

// Parameters ----

void StepSequencerV2::setParameter(std::int64_t index, float normalised) noexcept
{
    if (!isValidIndex(index))
        return;
    const int row = static_cast<int>(index);
    const float n = std::isfinite(normalised) ? std::clamp(normalised, 0.0f, 1.0f) : table[row].defaultValue;
    const bool changed = values[row] != n;
    applyRow(row, n, false);
    xvDSP::setParameter(index, n);
    if (changed && row >= firstPatternRow && row <= lastPatternRow && !loading)
        xvDSP::setParameter(presetRow, 0.0f);
}

void StepSequencerV2::applyRow(int row, float n, bool reapply) noexcept
{
    const xvParameterInfo& info = table[row];
    const bool changed = values[row] != n;
    const int index = listIndexOf(info, n);
    switch (row)
    {
    case 0:
        seqOn = n > 0.5f;
        if (changed && !reapply)
            resetRequest = true;
        break;
    case 1:
        notesOn = n > 0.5f;
        if (changed && !reapply)
            sendAllNotesOff();
        break;
    case 2: ctrl1On = n > 0.5f; break;
    case 3: ctrl2On = n > 0.5f; break;
    case 4:
        noteOnGrid = index == 15;
        stepLength = index >= 0 && index < 15 ? gridBeats[index] : 1.0f;
        break;
    case 5: gate = 0.99f * n + 0.01f; break;
    case 6: swing = n; break;
    case 7:
        syncMode = std::clamp(index, 0, 5);
        syncPeriod = syncPeriods[syncMode];
        break;
    case 8: velocityMode = index; break;
    case 9: loop = n > 0.5f; break;
    case 10: restartKey = 12 * index - 12; break;
    case 11: scaleOn = n > 0.5f; break;
    case 12: scale = index; break;
    case 13: root = index; break;
    case 14:
    case 15:
    {
        // Exp(0.05 .. 1000 Hz) at 1 - n.
        const float hz = 0.05f * std::exp((1.0f - n) * std::log(1000.0f / 0.05f));
        (row == 14 ? ctrl1Smoothing : ctrl2Smoothing) = hz;
        sendTarget(row == 14 ? "SC1s" : "SC2s", hz);
        break;
    }
    case 16: play = n > 0.5f; break;
    case 17: record = n > 0.5f; break;
    case 18: eraseKey = 12 * index - 12; break;
    case 19: autoJoin = n > 0.5f; break;
    case 22: modWheelLane = index; break;
    case 20: click = n > 0.5f; break;
    case 21: clickVolume = n; break;
    case 23:
        polyMode = index;
        if (changed && !reapply)
            resetRequest = true;
        break;
    case 24: numSteps = std::clamp(index, 1, 16); break;
    case presetRow:
        if (n > 0.0f && !reapply)
        {
            patternLoadedRequest = true;
            loadPattern(index);
        }
        break;
    case factoryRow: saveToFactory = n > 0.5f; break;
    default:
        if (row >= 25 && row <= 200)
        {
            const int family = (row - 25) / 16;
            Step& s = steps[(row - 25) % 16];
            switch (family)
            {
            case 0: s.on = n > 0.5f; break;
            case 1: s.note1 = index; break;
            case 2: s.note2 = index - 25; break;
            case 3: s.note3 = index - 25; break;
            case 4: s.note4 = index - 25; break;
            case 5: s.velocity = static_cast<int>(127.9f * n); break;
            case 6: s.join = n > 0.5f; break;
            case 7: s.ctrl1 = n; break;
            case 8: s.ctrl2 = n; break;
            case 9: s.noteMode = index; break;
            default: s.gateOffset = 2.0f * n - 1.0f; break;
            }
        }
        break;
    }
}

void StepSequencerV2::resetSection(std::int64_t section) noexcept
{
    int first = 24, last = 200;
    switch (section)
    {
    case 1: first = 25, last = 40; break;
    case 2: first = 41, last = 104; break;
    case 3: first = 121, last = 136; break;
    case 4: first = 169, last = 184; break;
    case 5: first = 185, last = 200; break;
    case 6: first = 105, last = 120; break;
    case 7: first = 137, last = 152; break;
    case 8: first = 153, last = 168; break;
    default: break;
    }
    for (int r = first; r <= last; ++r)
        setParameter(r, table[r].defaultValue);
    for (int r = 25; r <= 40; ++r)
        setParameter(r, 0.0f);
}

bool StepSequencerV2::setData(std::int32_t key, const void* data, std::int64_t size)
{
    switch (key)
    {
    case baseFolderKey:
    {
        const auto* text = static_cast<const char*>(data);
        if (!isSafeBaseFolder(text, size))
            return false;
        baseFolderText.assign(text, strnlen(text, static_cast<std::size_t>(size)));
        return true;
    }
    case saveKey:
    {
        std::int32_t slot = -1;
        if (!data || size != 4)
            return false;
        std::memcpy(&slot, data, 4);
        if (slot < 0 || slot > 7)
            return false;
        try
        {
            return savePattern(slot);
        }
        catch (...)
        {
            return false;
        }
    }
    case sectionResetKey:
    {
        if (!data || size != 8)
            return false;
        std::int64_t section = 0;
        std::memcpy(&section, data, 8);
        resetSection(section);
        return true;
    }
    case patternFolderKey:
    {
        const auto* text = static_cast<const char*>(data);
        if (!isSafeNamePart(text, size))
            return false;
        patternFolderText.assign(text, strnlen(text, static_cast<std::size_t>(size)));
        setParameter(presetRow, values[presetRow]);
        return true;
    }
    case loadingOnKey: loading = true; return true;
    case loadingOffKey: loading = false; return true;
    default: return J5MidiPart::setData(key, data, size);
    }
}
} // namespace Olvex::J5M
