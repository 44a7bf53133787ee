// Played keys: starting, transposing, restarting and stopping the pattern, and recording.

#include "dsp/synths/voices/StepSequencerV2.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
void StepSequencerV2::holdKey(int key, int velocity) noexcept
{
    for (int i = 0; i < heldCount; ++i)
        if (heldKeys[i].key == key)
        {
            heldKeys[i] = {key, velocity, false};
            return;
        }
    if (heldCount < heldCapacity)
        heldKeys[heldCount++] = {key, velocity, false};
}

void StepSequencerV2::releaseKey(int key) noexcept
{
    for (int i = 0; i < heldCount; ++i)
        if (heldKeys[i].key == key)
        {
            if (pedalDown)
                heldKeys[i].pedal = true;
            else
            {
                for (int j = i + 1; j < heldCount; ++j)
                    heldKeys[j - 1] = heldKeys[j];
                --heldCount;
            }
            return;
        }
}

int StepSequencerV2::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 1;
    const int type = event->type();
    const bool noteStart = (type == 0x10 || type == 0x90) && event->data2 > 0;
    const bool noteEnd = type == 0x80 || type == 0x20 || ((type == 0x10 || type == 0x90) && event->data2 == 0);
    const bool controller = type == 0xB0 || type == 0x40;
    if (controller && event->data1 == 1 && captureModWheel(*event))
        return 1;
    if (!seqOn)
    {
        if (controller && event->data1 == 64)
            pedalDown = event->data2 > 63;
        J5MidiPart::deliver(event);
        return 1;
    }
    const int key = event->data1;
    if (recordLatched && (noteStart || noteEnd))
    {
        if (key == eraseKey)
            eraseHeld = noteStart;
        else
        {
            J5MidiPart::deliver(event);
            if (noteStart)
                recordKeyAt(key, event->data2);
            else
            {
                const int x = key - recordKey + 24;
                for (int i = 0; i < recordCount; ++i)
                    if (recordList[i] == x)
                    {
                        for (int j = i + 1; j < recordCount; ++j)
                            recordList[j - 1] = recordList[j];
                        --recordCount;
                        break;
                    }
                lastRecordedStep = -1;
            }
        }
        return 1;
    }
    if (noteStart)
    {
        if (key != restartKey)
        {
            recordKey = key;
            recordVelocity = event->data2;
            holdKey(key, event->data2);
            playedKeys.push(event);
        }
        if (!noteOnGrid)
        {
            if (run == 2)
            {
                sendTargetByte("SqLg", 0);
                if (key != restartKey)
                {
                    run = 1;
                    baseKey = key;
                    baseVelocity = event->data2;
                }
            }
            else if (run == 0)
            {
                sendTargetByte("SqLg", 0);
                if (key != restartKey)
                {
                    baseVelocity = event->data2;
                    restartPending = false;
                    start(key, true);
                }
            }
            else if (key == restartKey)
            {
                if (phase == 0)
                    currentStep = 0;
                else
                    restartPending = true;
            }
            else
            {
                transposeDelta = key - baseKey;
                baseKey = key;
                baseVelocity = event->data2;
                if (syncMode == 1)
                    restartNow();
                else
                    sendTargetByte("SqLg", 1);
            }
        }
        else
        {
            sendTargetByte("SqLg", 0);
            if (key == restartKey)
            {
                if (phase == 0)
                    currentStep = 0;
                else
                    restartPending = true;
            }
            else
            {
                baseKey = key;
                baseVelocity = event->data2;
                if (steps[currentStep & 15].on)
                {
                    if (phase == 1)
                        stepNoteOffs(true);
                    playStep();
                    phase = 1;
                    if (ctrl1On)
                        sendTarget("SqC1", steps[currentStep & 15].ctrl1);
                    if (ctrl2On)
                        sendTarget("SqC2", steps[currentStep & 15].ctrl2);
                }
            }
        }
        if (!notesOn)
            J5MidiPart::deliver(event);
        return 1;
    }
    if (noteEnd)
    {
        if (playLatched && notesOn)
            return 1;
        if (key != restartKey)
        {
            releaseKey(key);
            const xvEvent* fallback = playedKeys.release(key);
            if (!noteOnGrid && run == 1)
            {
                if (!fallback)
                {
                    if (!pedalDown)
                        run = 2;
                }
                else
                {
                    baseKey = fallback->data1;
                    baseVelocity = fallback->data2;
                    if (syncMode == 1)
                        restartNow();
                }
            }
            else if (noteOnGrid && phase == 1)
            {
                stepNoteOffs(true);
                phase = 0;
                if (restartPending)
                {
                    restartPending = false;
                    currentStep = 0;
                }
                else
                {
                    // Past joined steps, at most once round the pattern.
                    int guard = numSteps;
                    do
                        currentStep = (currentStep + 1) % numSteps;
                    while (steps[(currentStep + numSteps - 1) % numSteps].join && --guard > 0);
                }
            }
        }
        if (!notesOn)
            J5MidiPart::deliver(event);
        return 1;
    }
    if (controller && event->data1 == 64)
    {
        pedalDown = event->data2 > 63;
        if (!pedalDown)
        {
            int kept = 0;
            for (int i = 0; i < heldCount; ++i)
                if (!heldKeys[i].pedal)
                    heldKeys[kept++] = heldKeys[i];
            heldCount = kept;
            if (heldCount == 0 && run != 0)
            {
                reset();
                sendAllNotesOff();
            }
        }
        if (!notesOn)
            J5MidiPart::deliver(event);
        return 1;
    }
    J5MidiPart::deliver(event);
    return 1;
}

} // namespace Olvex::J5M
