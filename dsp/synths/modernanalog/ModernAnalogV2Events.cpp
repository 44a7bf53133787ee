// ModernAnalogV2 event handling: controllers, the sustain pedal, pitch bend, pressures, MPE
// per-note values, and note allocation under poly, mono, mono-retrigger and unison settingsBlock.

#include "dsp/synths/modernanalog/ModernAnalogV2.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float mav2EventLn2Over12 = 0.057762265f;
constexpr float mav2Inverse127 = 0.007874016f;
constexpr int mav2MaxListed = J5VoiceManager::maxVoices;
} // namespace

float ModernAnalogV2::releaseVelocityFor(int velocity) noexcept
{
    if (velocity < 0)
        return -0.015873017f;
    if (velocity == 0)
        return 0.0f;
    return static_cast<float>(velocity - 1) * 0.007936508f;
}

int ModernAnalogV2::processEvent(const xvEvent* event) noexcept
{
    const int handled = handleEvent(event);
    shownVoiceCount.store(voiceCount, std::memory_order_relaxed);
    return handled;
}

int ModernAnalogV2::handleEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const xvEvent& e = *event;
    switch (e.type())
    {
    case 0x10:
        return noteStart(e);
    case 0x90:
        if (e.data2 > 0)
        {
            xvEvent start;
            start.kind = 0x10;
            start.data1 = e.data1;
            start.data2 = e.data2;
            start.frameOffset = e.frameOffset;
            start.setInt(8, 0);
            start.setFloat(12, 0.0f);
            start.setFloat(16, 1.0f);
            return noteStart(start);
        }
        noteEnd(e.data1, -1, false);
        return 1;
    case 0x20:
    case 0x80:
        noteEnd(e.data1, e.data2, e.type() == 0x80 && e.data2 == 128);
        return 1;
    case 0x30:
    {
        float b = e.floatAt(8);
        b = std::isfinite(b) ? std::clamp(b, -1.0f, 1.0f) : 0.0f;
        rawBend = b;
        controllers.set(ModernAnalogV2Controllers::bend, b);
        bendSemitones = b > 0.0f ? b * static_cast<float>(e.data1) : b * static_cast<float>(e.data2);
        pitchOffset = bendSemitones * mav2EventLn2Over12;
        return 1;
    }
    case 0x40:
    case 0xB0:
        handleController(e.data1, e.data2);
        return 1;
    case 0x50:
    case 0xD0:
        controllers.set(ModernAnalogV2Controllers::pressure, Tolvane::unitOfSevenBits(e.data1));
        return 1;
    case 0x60:
    case 0xA0:
        // 128 entries: note 127 has its own value.
        if (e.data1 < 128)
            polyPressures[e.data1] = Tolvane::unitOfSevenBits(std::min<int>(e.data2, 127));
        return 1;
    case 0xC0:
    {
        float b = e.floatAt(16);
        b = std::isfinite(b) ? std::clamp(b, -1.0f, 1.0f) : 0.0f;
        const float bend = b * static_cast<float>(settingsBlock.mpeBendRange) * mav2EventLn2Over12;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (v->note == e.data1)
                setPerNoteBend(v, bend);
        return 1;
    }
    case 0xF0:
    {
        const float value = e.floatAt(8);
        if (e.data1 > 1 || !std::isfinite(value))
            return 1;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (v->note == e.data2)
                setPerNoteValue(v, e.data1, value);
        return 1;
    }
    default:
        return 0;
    }
}

// Controllers ----

void ModernAnalogV2::handleController(int number, int value) noexcept
{
    const float w = static_cast<float>(value) * mav2Inverse127;
    switch (number)
    {
    case 1:
        controllers.set(ModernAnalogV2Controllers::wheel, w);
        break;
    case 2: cc2 = w; break;
    case 3: cc3 = w; break;
    case 4: cc4 = w; break;
    case 11:
        controllers.set(ModernAnalogV2Controllers::expression, w * w);
        break;
    case 64:
    {
        sustainValue = w;
        const bool down = w >= 0.5f;
        if (down == sustainDown)
            break;
        sustainDown = down;
        if (!down)
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                if (v->state == 2)
                    releaseProcedure(v, false, releaseVelocityFor(-1));
        break;
    }
    case 65: cc65Value = w; break;
    case 67:
        controllers.set(ModernAnalogV2Controllers::softPedal, w);
        break;
    case 120:
    case 123:
        // The keys count as released too: a stale held note would turn the next mono note
        // into a glide of voices that no longer exist.
        heldNotes.clear();
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            releaseProcedure(v, number == 120, releaseVelocityFor(-1));
        break;
    case 121:
        controllers.set(ModernAnalogV2Controllers::wheel, 0.0f);
        controllers.set(ModernAnalogV2Controllers::pressure, 0.0f);
        rawBend = bendSemitones = pitchOffset = 0.0f;
        controllers.set(ModernAnalogV2Controllers::expression, 1.0f);
        handleController(64, 0);
        handleController(66, 0);
        controllers.set(ModernAnalogV2Controllers::softPedal, 0.0f);
        controllers.set(ModernAnalogV2Controllers::bend, 0.0f);
        break;
    default:
        break;
    }
}

// Note start ----

bool ModernAnalogV2::startOne(const xvEvent& e, bool glide, int member, int code, int kind) noexcept
{
    float pair[2] = {0.0f, 0.0f};
    J5Voice* raw = allocateVoice(0, pair);
    if (!raw)
        return false;
    lastStarted = raw;
    startVoice(raw, e, glide, member, code, kind);
    if (!owns(raw))
        return false;
    addDeclick(raw->poolIndex % voiceDeclickEntries, pair);
    return true;
}

bool ModernAnalogV2::stealOne(int h, std::int32_t& previousKind, J5Voice** taken, int& takenCount) noexcept
{
    J5Voice* pick = nullptr;
    float pickLevel = 0.0f;
    for (J5Voice* v = voices; v; v = v->nextOfUser)
    {
        if (v->state <= 0 || std::find(taken, taken + takenCount, v) != taken + takenCount)
            continue;
        const std::int32_t kind = unisonKindOf(v);
        const bool heavier = h == 2 ? kind == kindPlain : kind == previousKind;
        const float counted = v->stealLevel + (heavier ? 10.0f : 0.0f);
        if (counted < 1000.0f && (!pick || counted < pickLevel))
        {
            pick = v;
            pickLevel = counted;
        }
    }
    if (!pick)
        return false;
    previousKind = unisonKindOf(pick);
    if (takenCount < mav2MaxListed)
        taken[takenCount++] = pick;
    releaseProcedure(pick, true, 0.0f);
    return true;
}

int ModernAnalogV2::noteStart(const xvEvent& e) noexcept
{
    const int key = e.data1;
    if (!heldNotes.push(&e) && settingsBlock.mono)
        return 0;
    const int h = heldNotes.count();
    const std::int32_t mode = settingsBlock.glideMode;
    const bool glide = mode == glideOn || (mode == glideLegato && h != 1) || (mode == glideSeqLegato && seqLegato);
    const int code = mode == glideSeqLegato ? 2 : 1;

    if (!settingsBlock.mono)
    {
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (v->note == key && v->state > 0)
                releaseProcedure(v, true, 0.0f);
    }
    else if (h != 1 && !settingsBlock.monoRetrigger && voices)
    {
        // Legato: the sounding voices move to the new key. With no voice left (its sound has
        // ended while keys are held) the note starts afresh below.
        ++noteCount;
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            legatoNoteChange(v, e, glide);
        return 1;
    }
    else
    {
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            if (v->state > 0)
                releaseProcedure(v, true, 0.0f);
    }

    ++noteCount;
    const int limit = settingsBlock.voiceLimit;
    if (!settingsBlock.unison)
    {
        startOne(e, glide, 0, code, kindPlain);
        return 1;
    }
    if (settingsBlock.mono || settingsBlock.unisonVoices <= 10)
    {
        const int n = std::min(settingsBlock.unisonVoices, limit);
        const int kind = settingsBlock.mono ? kindPlain : kindUnison;
        for (int m = 1; m <= n; ++m)
            startOne(e, glide, m, m == n ? code : 0, kind);
        return 1;
    }
    // "Smart": the voice limit is shared among the held keys.
    if (h == 1)
    {
        const int n = std::min(11, limit);
        for (int m = 1; m <= n; ++m)
            startOne(e, glide, m, m == n ? code : 0, kindUnison);
        return 1;
    }
    J5Voice* taken[mav2MaxListed];
    int takenCount = 0;
    std::int32_t previousKind = kindPlain;
    int count = 0;
    if (h == 2 || h == 3)
    {
        if ((h == 2 && limit < 4) || (h == 3 && limit < 6))
            return 1;
        const int share = limit / h;
        const int freeVoices = std::max(0, limit - voiceCount);
        int stolen = 0;
        if (share > freeVoices)
            for (int k = 0; k < share - freeVoices; ++k)
                stolen += stealOne(h, previousKind, taken, takenCount) ? 1 : 0;
        count = freeVoices + stolen;
        for (int m = 1; m <= count; ++m)
            startOne(e, glide, m, m == count ? code : 0, kindSmart);
        return 1;
    }
    const int wanted = std::max(2, limit / 3);
    for (int k = 0; k < wanted; ++k)
        count += stealOne(h, previousKind, taken, takenCount) ? 1 : 0;
    for (int m = 1; m <= count; ++m)
        startOne(e, glide, m, m == limit ? code : 0, kindSmart);
    return 1;
}

// Note end ----

void ModernAnalogV2::noteEnd(int key, int velocity, bool force) noexcept
{
    const xvEvent* back = heldNotes.release(key);
    xvEvent fallback;
    const bool hasFallback = back != nullptr;
    if (back)
        fallback = *back;
    const float rv = releaseVelocityFor(velocity);

    // The voices of the key, gathered first: starting a voice below may take one of them.
    J5Voice* listed[mav2MaxListed];
    int n = 0;
    for (J5Voice* v = voices; v && n < mav2MaxListed; v = v->nextOfUser)
        if (v->note == key && v->state >= 2)
            listed[n++] = v;

    bool restarted = false;
    for (int i = 0; i < n; ++i)
    {
        J5Voice* v = listed[i];
        if (!owns(v) || v->note != key || v->state < 2)
            continue;
        if (sustainDown)
        {
            v->state = 2;
            continue;
        }
        if (!settingsBlock.mono && settingsBlock.unison)
        {
            releaseProcedure(v, force, rv);
            continue;
        }
        if (settingsBlock.mono && hasFallback && !settingsBlock.monoRetrigger)
        {
            const bool glide = settingsBlock.glideMode != glideOff;
            if (settingsBlock.unison)
                for (J5Voice* u = voices; u; u = u->nextOfUser)
                    legatoNoteChange(u, fallback, glide);
            else
                legatoNoteChange(v, fallback, glide);
            return;
        }
        if (settingsBlock.mono && hasFallback && settingsBlock.monoRetrigger)
        {
            const std::int32_t mode = settingsBlock.glideMode;
            const bool glide = mode == glideOn || (mode == glideLegato && heldNotes.count() != 1) ||
                               (mode == glideSeqLegato && seqLegato);
            const int code = mode == glideSeqLegato ? 2 : 1;
            if (settingsBlock.unison)
            {
                ++noteCount;
                for (int m = 1; m <= settingsBlock.voiceLimit; ++m)
                    startOne(fallback, glide, m, m == settingsBlock.voiceLimit ? code : 0, kindPlain);
                return;
            }
            if (!restarted)
            {
                ++noteCount;
                restarted = true;
                startOne(fallback, glide, 0, code, kindPlain);
                if (owns(v))
                    releaseProcedure(v, true, rv);
                continue;
            }
            releaseProcedure(v, true, rv);
            continue;
        }
        releaseProcedure(v, force, rv);
    }
}
} // namespace Olvex::J5M
