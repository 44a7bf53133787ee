// The classic synth base's event handling: note start and end with mono priority, legato and
// key-poly, pitch, pressures and controllers with the sustain and sostenuto pedals.

#include "dsp/synths/voices/J5Synth.h"
#include "platform/base/SevenBitValue.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float pedalOffVelocity = -2.0f / 126.0f;

float offVelocityOf(int v) noexcept { return v >= 1 ? static_cast<float>(v - 1) / 126.0f : 0.0f; }
} // namespace

int J5Synth::processEvent(const xvEvent* e) noexcept
{
    if (!e)
        return 0;
    switch (e->type())
    {
    case 0x10: return noteStart(e) ? 1 : 0;
    case 0x90:
        if (e->data2 > 0)
        {
            xvEvent start;
            start.kind = 0x10;
            start.data1 = e->data1;
            start.data2 = e->data2;
            start.setInt(8, 0);
            start.setFloat(12, 0.0f);
            start.setFloat(16, 1.0f);
            return noteStart(&start) ? 1 : 0;
        }
        noteEnd(e->data1, pedalOffVelocity, false);
        return 1;
    case 0x20: // the library's own note stop releases like a MIDI note-off
    case 0x80:
        noteEnd(e->data1, offVelocityOf(e->data2), e->data2 == 128);
        return 1;
    case 0x30:
    {
        float b = e->floatAt(8);
        float extra = e->floatAt(12);
        b = std::isfinite(b) ? (b < -1.0f ? -1.0f : (b > 1.0f ? 1.0f : b)) : 0.0f;
        extra = std::isfinite(extra) ? extra : 0.0f;
        bendPosition = b;
        bendSemitones = b * static_cast<float>(b > 0.0f ? e->data1 : e->data2);
        pitchOffset = extra;
        updatePitch();
        ++changeCounter;
        return 1;
    }
    case 0xA0:
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (v->note == e->data1)
                voiceAt(v)->pressure = Tolvane::unitOfSevenBits(e->data2);
        return 1;
    case 0xB0: return controller(e->data1, e->data2) ? 1 : 0;
    case 0xD0:
        channelPressure = Tolvane::unitOfSevenBits(e->data1);
        smoothing = true;
        ++changeCounter;
        return 1;
    default: return 0;
    }
}

bool J5Synth::noteStart(const xvEvent* e) noexcept
{
    if (midiMute)
        return false;
    if (!held.push(e) && mono)
        return false;
    const int key = e->data1 + e->intAt(8);
    float gain = e->floatAt(16);
    gain = keyZone.getGain(key) * velocityZone.getGain(e->data2) * (std::isfinite(gain) ? gain : 0.0f);
    if (!(gain >= 0.001f))
        return false;
    xvEvent event = *e; // the gain travels in the copy; the caller's record stays as it was
    event.setFloat(16, gain);
    const int h = held.count();
    const bool glide = glideMode == 2 || (glideMode == 1 && h != 1);
    voiceIdCounter = (voiceIdCounter + 1) & 63;
    if (mono)
    {
        if (legato && h != 1)
        {
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                legatoRetarget(voiceAt(v), &event, glide);
            return true;
        }
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            killVoice(voiceAt(v));
    }
    else if (keyPolyLimit > 0)
    {
        int count = 0;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (v->note == event.data1 && ++count == keyPolyLimit)
            {
                killVoice(voiceAt(v));
                break;
            }
    }
    startNote(&event, glide, voiceIdCounter);
    return true;
}

void J5Synth::noteEnd(int key, float offVel, bool forced) noexcept
{
    const xvEvent* fallbackEntry = held.release(key);
    xvEvent fallback;
    if (fallbackEntry)
        fallback = *fallbackEntry;
    const bool inSostenuto = (sostenutoKeys[(key >> 6) & 1] >> (key & 63)) & 1u;
    for (J5Voice* raw = voices; raw;)
    {
        J5Voice* next = raw->nextOfUser;
        J5SynthVoice* v = voiceAt(raw);
        if (v->note != key || v->state < stateSustained)
        {
            raw = next;
            continue;
        }
        if (sostenutoDown && inSostenuto)
            v->state = stateSostenuto;
        else if (sustainDown)
            v->state = stateSustained;
        else if (mono && fallbackEntry)
        {
            if (legato)
            {
                legatoRetarget(v, &fallback, glideMode != 0);
                return;
            }
            // Released first: the new note may take this very block from the pool.
            releaseVoice(v, true, offVel);
            startNote(&fallback, glideMode != 0, voiceIdCounter = (voiceIdCounter + 1) & 63);
        }
        else
            releaseVoice(v, forced, offVel);
        raw = next;
    }
}

void J5Synth::releaseVoice(J5SynthVoice* v, bool force, float offVel) noexcept
{
    v->state = force ? stateStopped : stateReleased;
    if (v->offVelocity >= 0.0f)
    {
        v->offVelocity = offVel;
        v->source[ModMatrixRow::srcOffVel] = offVel;
    }
    v->filterEnv.noteOff(false);
    v->ampEnv.noteOff(force);
    for (StepModulator& m : v->lfo)
        m.release();
}

void J5Synth::killVoice(J5SynthVoice* v) noexcept
{
    v->state = stateStopped;
    v->filterEnv.noteOff(false);
    v->ampEnv.noteOff(true);
    for (StepModulator& m : v->lfo)
        m.release();
}

void J5Synth::stealVoice(J5Voice* voice, float* outputSum) noexcept
{
    if (!voice)
        return;
    if (outputSum)
    {
        outputSum[0] += voice->getLastOutputLeft();
        outputSum[1] += voice->getLastOutputRight();
    }
    if (owns(voice))
        killVoice(voiceAt(voice));
}

void J5Synth::legatoRetarget(J5SynthVoice* v, const xvEvent* e, bool glide) noexcept
{
    const float keys = static_cast<float>(e->data1 - v->note) * ln2Over12;
    v->state = stateHeld;
    v->note = e->data1;
    v->keyPitch += keys * pitchKeytrack;
    v->source[ModMatrixRow::srcKey] += keys;
    if (!glide)
        v->glidePitch = v->keyPitch;
    lastNotePitch = v->keyPitch;
}

void J5Synth::releaseSustained(int fromState) noexcept
{
    for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
        if (raw->state == fromState)
            releaseVoice(voiceAt(raw), false, pedalOffVelocity);
}

bool J5Synth::controller(int number, int value) noexcept
{
    const float c = Tolvane::unitOfSevenBits(value);
    switch (number)
    {
    case 1:
        modWheel = c;
        smoothing = true;
        break;
    case 2: breath = c; break;
    case 3: wheel3 = c; break;
    case 4: foot = c; break;
    case 11:
        expression = c;
        levelExpression = levelSquared * c * c;
        smoothing = true;
        break;
    case 64:
    {
        sustainValue = c;
        const bool wasDown = sustainDown;
        sustainDown = c >= 0.5f;
        if (wasDown && !sustainDown)
            releaseSustained(stateSustained);
        break;
    }
    case 66:
    {
        const bool down = c >= 0.5f;
        if (down && !sostenutoDown)
        {
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                if (v->state == stateHeld && v->note >= 0 && v->note < 128)
                    sostenutoKeys[(v->note >> 6) & 1] |= std::uint64_t{1} << (v->note & 63);
        }
        else if (!down && sostenutoDown)
        {
            sostenutoKeys[0] = sostenutoKeys[1] = 0;
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                if (v->state == stateSostenuto)
                {
                    if (sustainDown)
                        v->state = stateSustained;
                    else
                        releaseVoice(voiceAt(v), false, pedalOffVelocity);
                }
        }
        sostenutoDown = down;
        return true; // the pedal itself changes no value the voices read
    }
    case 67: softPedal = c; break;
    case 120:
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            killVoice(voiceAt(v));
        return true;
    case 121:
    {
        modWheel = channelPressure = bendPosition = bendSemitones = 0.0f;
        expression = 1.0f;
        levelExpression = levelSquared;
        smoothing = true;
        xvEvent pedal;
        pedal.kind = 0xB0;
        pedal.data1 = 64;
        processEvent(&pedal);
        pedal.data1 = 66;
        processEvent(&pedal);
        softPedal = 0.0f;
        updatePitch();
        break;
    }
    case 123:
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            releaseVoice(voiceAt(v), false, pedalOffVelocity);
        return true;
    default: return false;
    }
    ++changeCounter;
    return true;
}
} // namespace Olvex::J5M
