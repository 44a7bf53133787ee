// Step recording: played keys written into the pattern rows.

#include "dsp/synths/voices/StepSequencerV2.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
void StepSequencerV2::sortStepNotes(int s) noexcept
{
    // The step's notes ascending: note 1 is always there, notes 2-4 only when not "--".
    int notes[4];
    int n = 0;
    const Step& st = steps[s];
    notes[n++] = st.note1;
    for (int v : {st.note2, st.note3, st.note4})
        if (v != -25)
            notes[n++] = v;
    std::sort(notes, notes + n);
    setParameter(41 + s, static_cast<float>(notes[0] + 24) / 48.0f);
    for (int k = 1; k < 4; ++k)
        setParameter(41 + 16 * k + s, k < n ? static_cast<float>(notes[k] + 25) / 49.0f : 0.0f);
}

void StepSequencerV2::recordKeyAt(int key, int velocity) noexcept
{
    const double q = position() / static_cast<double>(stepLength);
    int s = static_cast<int>(q) + (q - std::floor(q) > 0.5 ? 1 : 0);
    s = ((s % numSteps) + numSteps) % numSteps;
    const int d = key - recordKey;
    if (d < -24 || d > 24)
        return;
    const float v = Tolvane::unitOfSevenBits(velocity);
    if (polyMode == 1)
    {
        if (recordCount >= 4)
            return;
        recordList[recordCount++] = d + 24;
        setParameter(25 + s, 1.0f);
        if (recordCount == 1)
            setParameter(41 + s, static_cast<float>(d + 24) / 48.0f);
        else
            setParameter(41 + 16 * (recordCount - 1) + s, static_cast<float>(d + 25) / 49.0f);
        setParameter(105 + s, v);
        sortStepNotes(s);
    }
    else
    {
        setParameter(25 + s, 1.0f);
        setParameter(41 + s, static_cast<float>(d + 24) / 48.0f);
        setParameter(105 + s, v);
        if (recordCount == 0)
            recordList[recordCount++] = d + 24;
    }
    recordedVelocity = v;
    lastRecordedStep = s;
}

void StepSequencerV2::writeRecordedStep(int s) noexcept
{
    setParameter(25 + s, 1.0f);
    setParameter(41 + s, static_cast<float>(recordList[0]) / 48.0f);
    setParameter(105 + s, recordedVelocity);
    setParameter(121 + s, 0.0f);
    if (polyMode == 1)
    {
        for (int k = 1; k < 4; ++k)
            setParameter(41 + 16 * k + s, k < recordCount ? static_cast<float>(recordList[k] + 1) / 49.0f : 0.0f);
        sortStepNotes(s);
    }
    if (autoJoin)
    {
        // Mono joins a previous step of the same note; Poly(Seq) one of the same chord root
        // (note 1, the lowest after sorting), and the two then share the chord of the step with
        // more notes (of equal ones the later step takes the earlier one's).
        const int previous = (s + numSteps - 1) % numSteps;
        const Step& p = steps[previous];
        const Step& st = steps[s];
        if (p.on && p.note1 == st.note1)
        {
            setParameter(121 + previous, 1.0f);
            if (polyMode == 1)
            {
                if (chordSize(st) > chordSize(p))
                    copyChord(s, previous);
                else
                    copyChord(previous, s);
            }
        }
    }
}

int StepSequencerV2::chordSize(const Step& st) noexcept
{
    return 1 + (st.note2 != -25) + (st.note3 != -25) + (st.note4 != -25);
}

void StepSequencerV2::copyChord(int from, int to) noexcept
{
    const Step source = steps[from];
    setParameter(41 + to, static_cast<float>(source.note1 + 24) / 48.0f);
    const int upper[3] = {source.note2, source.note3, source.note4};
    for (int k = 1; k < 4; ++k)
        setParameter(41 + 16 * k + to, upper[k - 1] != -25 ? static_cast<float>(upper[k - 1] + 25) / 49.0f : 0.0f);
}

bool StepSequencerV2::captureModWheel(const xvEvent& e) noexcept
{
    if (!recordLatched || modWheelLane < 1 || modWheelLane > 3)
        return false;
    modWheelValue = Tolvane::unitOfSevenBits(e.data2);
    if (modWheelStepsLeft == 0)
    {
        // The first capture of a recording sweeps the whole pattern, later ones one step.
        modWheelStepsLeft = firstModWheelCapture ? numSteps : 1;
        firstModWheelCapture = false;
    }
    return true;
}

void StepSequencerV2::writeModWheel(int s) noexcept
{
    if (modWheelStepsLeft <= 0 || s == lastModWheelStep)
        return;
    const int firstRow = modWheelLane == 1 ? 137 : modWheelLane == 2 ? 153 : 185;
    setParameter(firstRow + s, modWheelValue);
    lastModWheelStep = s;
    --modWheelStepsLeft;
}
} // namespace Olvex::J5M
