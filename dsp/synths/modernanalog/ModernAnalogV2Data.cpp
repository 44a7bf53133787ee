// ModernAnalogV2 keyed data: pattern-file folder and bank names, step-sequencer inputs, the
// click, voice kills, the recall brackets, and the meters and oscilloscope the display reads.

#include "dsp/synths/modernanalog/ModernAnalogV2.h"

#include "dsp/synths/voices/StepSequencerV2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
constexpr std::int32_t mav2ModLfoPresetRow[2] = {141, 185};

bool mav2ReadFloat(const void* data, std::int64_t size, float& out) noexcept
{
    if (!data || size != 4)
        return false;
    std::memcpy(&out, data, 4);
    return std::isfinite(out);
}

} // namespace

void ModernAnalogV2::resetMetersAndScope() noexcept
{
    for (int i = 0; i < meterCount; ++i)
        meters[i].store((i >= 1124 - firstMeterKey && i <= 1131 - firstMeterKey) ? 1.0f : 0.0f, std::memory_order_relaxed);
    meterSteps[0].store(0, std::memory_order_relaxed);
    meterSteps[1].store(0, std::memory_order_relaxed);
    for (Scope& s : scopes)
    {
        for (auto& ring : s.ring)
            for (auto& point : ring)
                point.store(0.0f, std::memory_order_relaxed);
        std::fill(std::begin(s.display), std::end(s.display), 0.0f);
        s.position = 0.0f;
        s.lastWritten = -1;
        s.buffer.store(0);
        s.ready.store(false);
    }
}

void ModernAnalogV2::setSequencerSmoothing(int k, float hz) noexcept
{
    seqSmoothingHz[k] = hz;
    const float x = std::min(0.49f, 32.0f * hz / internalHz);
    seqCoefficient[k] = ((x * x - x) * 17.7f + 6.2831855f) * x;
}

void ModernAnalogV2::killOneVoice() noexcept
{
    J5Voice* v = J5VoiceManager::findQuietestVoice(voices, false);
    if (!v)
        return;
    float pair[2] = {0.0f, 0.0f};
    releaseVoice(v, pair);
    addDeclick(voiceDeclickEntries + nextKillEntry, pair);
    nextKillEntry = (nextKillEntry + 1) % (declickEntries - voiceDeclickEntries);
}

bool ModernAnalogV2::attachSequencer(const void* data, std::int64_t size) noexcept
{
    // Only a step sequencer that is one of this patch's own parts is taken: an address from
    // anywhere else is never dereferenced.
    if (!data || size != static_cast<std::int64_t>(sizeof(void*)) || !patchHost)
        return false;
    void* address = nullptr;
    std::memcpy(&address, data, sizeof(void*));
    if (!address)
    {
        sequencerNode = nullptr;
        sequencerPart = -1;
        return false;
    }
    for (int i = 0; i < 64; ++i)
    {
        xvDSP* node = patchHost->getPartNode(i);
        if (!node)
            break;
        if (static_cast<void*>(node) == address && node != this && dynamic_cast<StepSequencerV2*>(node))
        {
            sequencerNode = node;
            sequencerPart = i;
            return true;
        }
    }
    return false;
}

StepSequencerV2* ModernAnalogV2::attachedSequencer() const noexcept
{
    if (!sequencerNode || !patchHost || patchHost->getPartNode(sequencerPart) != sequencerNode)
        return nullptr;
    return static_cast<StepSequencerV2*>(sequencerNode);
}

bool ModernAnalogV2::setData(std::int32_t key, const void* data, std::int64_t size)
{
    float f = 0.0f;
    switch (key)
    {
    case folderKey:
        patterns.setFolder(data, size);
        return false;
    case saveModLfo1Key:
    case saveModLfo2Key:
    {
        // The int32 names the slot: "User A" for 0 .. "User H" for 7.
        std::int32_t slot = -1;
        if (data && size == 4)
        {
            std::memcpy(&slot, data, 4);
            patterns.save(key - saveModLfo1Key, slot, *this);
        }
        return false;
    }
    case bank1Key:
    case bank2Key:
    {
        const int which = key - bank1Key;
        if (patterns.setBankName(which, data, size, settingsBlock))
            setParameter(mav2ModLfoPresetRow[which], getParameter(mav2ModLfoPresetRow[which]));
        return false;
    }
    default:
        break;
    }

    if (key == fourCC("Clck"))
    {
        if (!data || size != 8)
            return false;
        float v[2];
        std::memcpy(v, data, 8);
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]))
            return false;
        const float c = std::clamp(v[1], 0.0f, 1.0f);
        click.trigger(0.25f * c * c, v[0] > 0.5f);
        return false;
    }
    if (key == fourCC("SC1s") || key == fourCC("SC2s"))
    {
        if (mav2ReadFloat(data, size, f) && f >= 0.0f)
            setSequencerSmoothing(key == fourCC("SC1s") ? 0 : 1, f);
        return false;
    }
    if (key == fourCC("SqC1") || key == fourCC("SqC2"))
    {
        if (mav2ReadFloat(data, size, f))
            seqControlTarget[key == fourCC("SqC1") ? 0 : 1] = f;
        return false;
    }
    // The step sequencer sends gate, note and velocity as floats.
    if (key == fourCC("SqGt"))
    {
        if (mav2ReadFloat(data, size, f))
            seqGate = f;
        return false;
    }
    if (key == fourCC("SqNt"))
    {
        if (mav2ReadFloat(data, size, f))
            seqNote = f;
        return false;
    }
    if (key == fourCC("SqVl"))
    {
        if (mav2ReadFloat(data, size, f))
            seqVelocity = f;
        return false;
    }
    if (key == fourCC("SqLg"))
    {
        if (data && size == 1)
            seqLegato = *static_cast<const std::uint8_t*>(data) != 0;
        return false;
    }
    if (key == fourCC("klVc"))
    {
        killOneVoice();
        shownVoiceCount.store(voiceCount, std::memory_order_relaxed);
        return false;
    }
    if (key == fourCC("pSeq"))
    {
        attachSequencer(data, size);
        return false;
    }
    if (key == fourCC("prpr"))
    {
        recall = true;
        return true;
    }
    if (key == fourCC("uprp"))
    {
        recall = false;
        return true;
    }
    return false;
}

const void* ModernAnalogV2::getData(std::int32_t key, std::int64_t* outSize)
{
    auto answerInt = [this, outSize](std::int32_t v) -> const void* {
        answer = v;
        if (outSize)
            *outSize = 4;
        return &answer;
    };
    if (key == fourCC("acct"))
        return answerInt(1);
    if (key == fourCC("crVc"))
        return answerInt(shownVoiceCount.load(std::memory_order_relaxed));
    if (key == scope1Key || key == scope2Key)
    {
        if (shownVoiceCount.load(std::memory_order_relaxed) == 0)
            return nullptr;
        Scope& s = scopes[key - scope1Key];
        if (s.ready.load(std::memory_order_acquire))
        {
            const int completed = (s.buffer.load(std::memory_order_acquire) + 2) % 3;
            for (int p = 0; p < scopePoints; ++p)
                s.display[p] = s.ring[completed][p].load(std::memory_order_relaxed);
            s.ready.store(false, std::memory_order_release);
        }
        if (outSize)
            *outSize = scopePoints * 4;
        return s.display;
    }
    if (key == step1Key || key == step2Key)
        return answerInt(shownVoiceCount.load(std::memory_order_relaxed) ? meterSteps[key - step1Key].load(std::memory_order_relaxed) : 0);
    if (key >= firstMeterKey && key <= lastMeterKey)
    {
        static_assert(sizeof(float) == sizeof(std::int32_t));
        const float v = shownVoiceCount.load(std::memory_order_relaxed) ? meters[key - firstMeterKey].load(std::memory_order_relaxed) : 0.0f;
        std::int32_t bits;
        std::memcpy(&bits, &v, 4);
        return answerInt(bits);
    }
    if (outSize)
        *outSize = 0;
    return nullptr;
}

void ModernAnalogV2::writeScope(const J5Voice* voice, int k, float x, float c) noexcept
{
    if (voice != lastStarted || k < 0 || k > 1)
        return;
    Scope& s = scopes[k];
    float y = x * 0.5f;
    if (!std::isfinite(y))
        y = 0.0f;
    if (std::fabs(y) > 1.0f)
        y = y / std::fabs(y);
    std::atomic<float>* ring = s.ring[s.buffer.load(std::memory_order_relaxed)];
    const int e = std::clamp(static_cast<int>(s.position + 0.5f), 0, scopePoints - 1);
    if (s.lastWritten < e - 1)
    {
        const int from = s.lastWritten;
        const float start = from >= 0 ? ring[from].load(std::memory_order_relaxed) : y;
        const int span = e - from;
        for (int p = from + 1; p <= e; ++p)
            ring[p].store(start + (y - start) * static_cast<float>(p - from) / static_cast<float>(span), std::memory_order_relaxed);
    }
    else if (s.lastWritten < e || e == 0)
        ring[e].store(y, std::memory_order_relaxed);
    s.lastWritten = e;
    s.position += (c - 0.1f) * static_cast<float>(scopePoints) / internalHz;
    if (!(s.position >= 0.0f))
        s.position = 0.0f;
    if (s.position + 0.5f >= static_cast<float>(scopePoints))
    {
        s.position -= static_cast<float>(scopePoints);
        if (s.position < 0.0f || s.position + 0.5f >= static_cast<float>(scopePoints))
            s.position = 0.0f;
        s.lastWritten = -1;
        const int b = s.buffer.load(std::memory_order_relaxed);
        s.buffer.store(b >= 2 ? 0 : b + 1, std::memory_order_release);
        s.ready.store(true, std::memory_order_release);
    }
}
} // namespace Olvex::J5M
