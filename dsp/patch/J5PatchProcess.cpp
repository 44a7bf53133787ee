// The patch on the audio thread: renders its top-level parts with per-part crossfades, works
// as an aux effect when asked, feeds its output stage and meters, and routes MIDI to its parts.

#include "dsp/patch/J5Patch.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
std::uint64_t channelBits(int n) noexcept
{
    if (n <= 2)
        return 0;
    if (n <= 4)
        return xvProcessFlags::channels3And4;
    if (n == 5)
        return 0x300000;
    if (n == 6)
        return 0x700000;
    return 0xF00000;
}

void setFloatAt(J5PartEvent& e, int byte, float v) noexcept
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(&e) + byte, &v, 4);
}

void setIntAt(J5PartEvent& e, int byte, std::int32_t v) noexcept
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(&e) + byte, &v, 4);
}

const xvEvent* asEvent(const J5PartEvent& e) noexcept { return reinterpret_cast<const xvEvent*>(&e); }
} // namespace

// Rendering ----

void J5Patch::crossfade(float** b, std::int64_t frames, std::uint64_t& w, std::int64_t offset, J5PartSlot* part,
                        float step) noexcept
{
    const int n = xvProcessFlags::channelCount(w);
    float** scratch = streamManager ? streamManager->mainBus(1) : nullptr;
    if (!scratch)
    {
        // Without a scratch bus there is nothing to fade against: switch at once.
        part->node->process(b, b, frames, &w, offset);
        part->fadeLevel = std::clamp(part->fadeLevel + step * static_cast<float>(frames), 0.0f, 1.0f);
        return;
    }
    for (int c = 0; c < n; ++c)
        std::memcpy(scratch[c] + offset, b[c] + offset, static_cast<std::size_t>(frames) * sizeof(float));
    part->node->process(b, b, frames, &w, offset);
    const int after = xvProcessFlags::channelCount(w);
    const float start = part->fadeLevel;
    for (int c = 0; c < n; ++c)
    {
        float level = start;
        float* out = b[c] + offset;
        const float* dry = scratch[c] + offset;
        for (std::int64_t i = 0; i < frames; ++i, level += step)
            out[i] += (dry[i] - out[i]) * level;
    }
    for (int c = n; c < after; ++c)
    {
        float level = start;
        float* out = b[c] + offset;
        for (std::int64_t i = 0; i < frames; ++i, level += step)
            out[i] *= 1.0f - level;
    }
    part->fadeLevel = start + step * static_cast<float>(frames);
}

void J5Patch::processEntry(float** b, std::int64_t frames, std::uint64_t& w, std::int64_t offset, J5PartListEntry* entry) noexcept
{
    J5PartSlot* part = entry->part;
    if (!part || !part->node)
        return;
    // MIDI parts nest (directly, or through their nodes asking back): a state is outside input,
    // so the depth is bounded and deeper parts stay silent.
    if (nesting >= maxNesting)
        return;
    struct Nest
    {
        int& depth;
        explicit Nest(int& d) noexcept : depth(++d) {}
        ~Nest() { --depth; }
    } nest(nesting);
    bool silent;
    if (part->category == J5PartCategory::synth)
    {
        if (part->soloed)
        {
            soloActive = nextSoloActive = 1;
            silent = part->muted != 0;
        }
        else
            silent = part->muted || soloActive;
    }
    else
        silent = part->muted || (part->category == J5PartCategory::effect && effectBypassState);

    // Idle moves a part from off to ready on the main thread; the audio thread never changes an
    // off part, so each side writes only the states it owns.
    std::atomic_ref<std::int32_t> stateRef(part->fadeState);
    const std::int32_t stateBefore = stateRef.load(std::memory_order_acquire);
    std::int32_t state = stateBefore;
    const float fr = static_cast<float>(frames);
    auto passBy = [&w] {
        if (!(w & xvProcessFlags::inputSilent))
            w &= ~xvProcessFlags::outputSilent;
    };
    if (!silent)
    {
        if (state == J5FadeState::ready)
        {
            part->fadeLevel = part->category == J5PartCategory::midiPart ? 0.0f : 1.0f;
            state = J5FadeState::fading;
        }
        if (state == J5FadeState::on)
            part->node->process(b, b, frames, &w, offset);
        else if (state == J5FadeState::fading)
        {
            float step = -fadeStep;
            if (part->fadeLevel - fadeStep * fr <= 0.0f)
                step = -part->fadeLevel / fr;
            crossfade(b, frames, w, offset, part, step);
            if (part->fadeLevel < 0.001f)
            {
                part->fadeLevel = 0.0f;
                state = J5FadeState::on;
            }
        }
        else
            passBy();
    }
    else
    {
        if (state == J5FadeState::on)
        {
            state = J5FadeState::fading;
            part->fadeLevel = 0.0f;
        }
        if (state == J5FadeState::fading)
        {
            if (part->category == J5PartCategory::midiPart)
            {
                part->node->process(b, b, frames, &w, offset);
                part->fadeLevel = 1.0f;
                state = J5FadeState::off;
                fadeDone.store(1, std::memory_order_release);
            }
            else
            {
                float step = fadeStep;
                if (part->fadeLevel + fadeStep * fr >= 1.0f)
                    step = (1.0f - part->fadeLevel) / fr;
                crossfade(b, frames, w, offset, part, step);
                if (part->fadeLevel > 0.999f)
                {
                    part->fadeLevel = 1.0f;
                    state = J5FadeState::off;
                    fadeDone.store(1, std::memory_order_release);
                }
            }
        }
        else
        {
            passBy();
            if (part->category == J5PartCategory::container)
            {
                for (std::int32_t j = 1; j <= entry->childCount; ++j)
                    if (entry[j].part && entry[j].part->soloed)
                        nextSoloActive = 1;
            }
            else if (part->category == J5PartCategory::midiPart)
            {
                for (std::int32_t j = 1; j <= entry->childCount;)
                {
                    J5PartListEntry* c = entry + j;
                    if (!c->part || !c->part->node)
                        break;
                    processEntry(b, frames, w, offset, c);
                    j += 1 + std::max(c->childCount, 0);
                }
            }
        }
    }
    if (state != stateBefore)
        stateRef.store(state, std::memory_order_release);
    if (!(w & xvProcessFlags::outputSilent))
        w &= ~xvProcessFlags::inputSilent;
}

void J5Patch::processPart(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset,
                          const J5PartEntry* entry) noexcept
{
    if (!flags || !entry)
        return;
    // The entry is one of this patch's own list entries, handed to the MIDI part through 'J5pc'.
    processEntry(out, frames, *flags, offset, reinterpret_cast<J5PartListEntry*>(const_cast<J5PartEntry*>(entry)));
}

void J5Patch::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    (void)in;
    (void)flags;
    installPendingParts();
    if (frames <= 0)
        return;
    std::uint64_t w = 0x7;
    effectBypassState = bypassAllEffects;
    float** b = out;
    if (auxEffectMode != 0 && muted)
        effectBypassState = 1;
    if (auxEffectMode == 0)
    {
        const double position = streamInfo ? streamInfo->songPosition - streamInfo->barStart : 0.0;
        lfo1.advanceBlock(static_cast<int>(frames), position);
        lfo2.advanceBlock(static_cast<int>(frames), position);
    }
    else if (auxEffectMode == 1 && streamManager)
    {
        b = streamManager->outputRoute(0, 0);
        const int n = streamManager->capturedChannelCount();
        if (n != 0)
        {
            w = 0x6 | channelBits(n);
        }
    }
    else if (auxEffectMode >= 2 && auxEffectMode <= 5 && streamManager)
    {
        const int s = auxEffectMode - 2;
        b = streamManager->sendBus(s, 0);
        const int n = s == stereoSendBus ? 2 : streamManager->sendChannels(s);
        if (b)
        {
            const float target = auxSendTarget;
            if (auxSendCurrent == target)
            {
                if (target != 1.0f)
                    for (int c = 0; c < n; ++c)
                        for (std::int64_t i = 0; i < frames; ++i)
                            b[c][offset + i] *= target;
            }
            else if (std::abs(target - auxSendCurrent) < 0.001f)
            {
                auxSendCurrent = target;
                for (int c = 0; c < n; ++c)
                    for (std::int64_t i = 0; i < frames; ++i)
                        b[c][offset + i] *= target;
            }
            else
            {
                const float step = (target - auxSendCurrent) * fadeStep;
                for (int c = 0; c < n; ++c)
                {
                    float g = auxSendCurrent;
                    for (std::int64_t i = 0; i < frames; ++i, g += step)
                        b[c][offset + i] *= g;
                }
                auxSendCurrent += step * static_cast<float>(frames);
            }
            w |= channelBits(n);
            if (n >= 1 && n <= 8)
                w &= ~xvProcessFlags::inputSilent;
        }
    }
    if (!b)
        return;
    nextSoloActive = 0;
    if (J5PartListEntry* list = currentParts.load(std::memory_order_acquire))
        for (std::int64_t j = 0; list[j].part && list[j].part->node;)
        {
            processEntry(b, frames, w, offset, list + j);
            j += 1 + std::max(list[j].childCount, 0);
        }
    if (w & xvProcessFlags::addChannel3)
        for (std::int64_t i = 0; i < frames; ++i)
        {
            b[0][offset + i] += b[2][offset + i];
            b[1][offset + i] += b[2][offset + i];
        }
    soloActive = nextSoloActive;
    if (w & xvProcessFlags::outputSilent)
    {
        output.process(b, static_cast<int>(frames), static_cast<int>(offset), 0, nullptr);
        return;
    }
    const int n = xvProcessFlags::channelCount(w);
    output.process(b, static_cast<int>(frames), static_cast<int>(offset), n, nullptr);
    float* const peaks[8] = {&peakLeft, &peakRight, &peakLeft, &peakRight, &peakCommon, &peakCommon, &peakLeft, &peakRight};
    for (int c = 0; c < n; ++c)
    {
        J5SendAndOutput::updatePeak(b[c] + offset, static_cast<int>(frames), *peaks[c]);
        std::memset(b[c] + offset, 0, static_cast<std::size_t>(frames) * sizeof(float));
    }
}

// MIDI ----

bool J5Patch::isMpeChannel(int ch) const noexcept
{
    return (mpeLowerZone > 0 && ch >= 0 && ch <= mpeLowerZone) || (mpeUpperZone > 0 && ch >= 15 - mpeUpperZone && ch <= 15);
}

bool J5Patch::isMpeMemberChannel(int ch) const noexcept
{
    return (mpeLowerZone > 0 && ch >= 1 && ch <= mpeLowerZone) || (mpeUpperZone > 0 && ch >= 15 - mpeUpperZone && ch <= 14);
}

bool J5Patch::isMpeMasterChannel(int ch) const noexcept
{
    return (ch == 0 && mpeLowerZone > 0) || (ch == 15 && mpeUpperZone > 0);
}

void J5Patch::sendToAllTop(const J5PartEvent& event) noexcept
{
    if (J5PartListEntry* list = currentParts.load(std::memory_order_acquire))
        for (std::int64_t j = 0; list[j].part && list[j].part->node; j += 1 + std::max(list[j].childCount, 0))
            list[j].part->node->processEvent(asEvent(event));
}

void J5Patch::sendToReceivers(const J5PartEvent& event) noexcept
{
    if (J5PartListEntry* list = currentParts.load(std::memory_order_acquire))
        for (std::int64_t j = 0; list[j].part && list[j].part->node; j += 1 + std::max(list[j].childCount, 0))
            if (list[j].part->takesEvents && !list[j].part->muted)
                list[j].part->node->processEvent(asEvent(event));
}

void J5Patch::forwardNoteToChildren(const J5PartListEntry* entry, const J5PartEvent& event) noexcept
{
    if (nesting >= maxNesting)
        return;
    ++nesting;
    for (std::int32_t j = 1; j <= entry->childCount;)
    {
        const J5PartListEntry* c = entry + j;
        if (!c->part || !c->part->node)
            break;
        if (c->part->takesEvents)
        {
            if (!c->part->muted)
                c->part->node->processEvent(asEvent(event));
            else if (c->part->category == J5PartCategory::midiPart)
                forwardNoteToChildren(c, event);
        }
        j += 1 + std::max(c->childCount, 0);
    }
    --nesting;
}

void J5Patch::deliverNested(const J5PartEntry* entry, const xvEvent* event) noexcept
{
    if (!entry || !event)
        return;
    J5PartEvent e;
    std::memcpy(static_cast<void*>(&e), event, sizeof(xvEvent));
    forwardNoteToChildren(reinterpret_cast<const J5PartListEntry*>(entry), e);
}

void J5Patch::sendPerNoteExpression(int kind, int note, std::int32_t tag, float value) noexcept
{
    J5PartEvent e;
    e.kind = 0xF0;
    e.data1 = static_cast<std::uint8_t>(kind);
    e.data2 = static_cast<std::uint8_t>(note);
    e.tag = tag;
    setFloatAt(e, 8, value);
    sendToAllTop(e);
}

void J5Patch::sendPitchBend(std::int32_t tag) noexcept
{
    J5PartEvent e;
    e.kind = 0x30;
    e.data1 = bendRangeUp;
    e.data2 = bendRangeDown;
    e.tag = tag;
    setFloatAt(e, 8, pitchBend);
    setFloatAt(e, 12, pitchOffset);
    sendToAllTop(e);
}

void J5Patch::sendPerNotePitchBend(int note, int rangeA, int rangeB, std::int32_t tag, float bend) noexcept
{
    J5PartEvent e;
    e.kind = 0xC0;
    e.data1 = static_cast<std::uint8_t>(note);
    e.tag = tag;
    setFloatAt(e, 16, bend);
    e.rangeA = static_cast<std::uint8_t>(rangeA);
    e.rangeB = static_cast<std::uint8_t>(rangeB);
    sendToAllTop(e);
}

int J5Patch::processEventOnChannel(const xvEvent* event, std::int32_t bus) noexcept
{
    return bus == midiBus ? processEvent(event) : 0;
}

int J5Patch::processEvent(const xvEvent* event) noexcept
{
    installPendingParts();
    if (!event)
        return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
    std::uint8_t status = bytes[0], d1 = bytes[1], d2 = bytes[2];
    std::int32_t tag = 0;
    if (status == 0x70)
    {
        status = bytes[1];
        d1 = bytes[2];
        d2 = bytes[3];
        tag = bytes[4] * 128 + bytes[5];
    }
    if (midiChannel != 0 && status < 0xF0 && (status & 0x0F) != midiChannel - 1)
        return 0;
    ++eventCounter;
    const int ch = status & 0x0F;
    J5PartEvent e;
    e.tag = tag;
    switch (status & 0xF0)
    {
    case 0x90:
        if (d2 > 0)
        {
            if (isMpeChannel(ch))
                lastNoteOnChannel[ch] = d1;
            const float gain = keyZone.getGain(d1) * velocityZone.getGain(d2);
            if (gain < 0.001f)
                return 1;
            e.kind = 0x10;
            e.data1 = d1;
            e.data2 = d2;
            setIntAt(e, 8, transpose);
            setIntAt(e, 12, 0);
            setFloatAt(e, 16, gain);
            if (J5PartListEntry* list = currentParts.load(std::memory_order_acquire))
                for (std::int64_t j = 0; list[j].part && list[j].part->node; j += 1 + std::max(list[j].childCount, 0))
                {
                    J5PartSlot* p = list[j].part;
                    if (!p->takesEvents)
                        continue;
                    if (p->muted)
                    {
                        if (p->category == J5PartCategory::midiPart)
                            forwardNoteToChildren(list + j, e);
                    }
                    else if (!soloActive || p->soloed || p->category == J5PartCategory::container)
                        p->node->processEvent(asEvent(e));
                }
            return 1;
        }
        [[fallthrough]];
    case 0x80:
        if (isMpeChannel(ch))
            lastNoteOnChannel[ch] = -1;
        e.kind = 0x20;
        e.data1 = d1;
        sendToReceivers(e);
        return 1;
    case 0xA0:
        e.kind = 0x60;
        e.data1 = d1;
        e.data2 = d2;
        sendToReceivers(e);
        return 1;
    case 0xB0:
        if (d1 == 74 && isMpeMemberChannel(ch))
        {
            if (lastNoteOnChannel[ch] >= 0)
                sendPerNoteExpression(1, lastNoteOnChannel[ch], tag, Tolvane::unitOfSevenBits(d2));
            return 1;
        }
        e.kind = 0x40;
        e.data1 = d1;
        e.data2 = d2;
        sendToReceivers(e);
        return 1;
    case 0xD0:
        if (isMpeMemberChannel(ch))
        {
            if (lastNoteOnChannel[ch] >= 0)
                sendPerNoteExpression(0, lastNoteOnChannel[ch], tag, Tolvane::unitOfSevenBits(d1));
            return 1;
        }
        e.kind = 0x50;
        e.data1 = d1;
        sendToReceivers(e);
        return 1;
    case 0xE0:
    {
        const int v = d2 * 128 + d1;
        const float bend = v > 16256 ? 1.0f : v > 8192 ? static_cast<float>(v - 8192) / 8064.0f
                                                      : static_cast<float>(v - 8192) / 8192.0f;
        pitchBend = bend;
        if (isMpeMemberChannel(ch))
        {
            if (lastNoteOnChannel[ch] >= 0)
                sendPerNotePitchBend(lastNoteOnChannel[ch], mpeBendRange, mpeBendRange, tag, bend);
            return 1;
        }
        sendPitchBend(tag);
        return 1;
    }
    default:
        return 1;
    }
}
} // namespace Olvex::J5M
