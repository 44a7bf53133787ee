#include "J5VoiceManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Olvex::J5M
{
// J5VoiceManager ----

J5VoiceManager::J5VoiceManager(std::size_t size, std::size_t count)
    : voiceSize((std::max(size, sizeof(J5Voice)) + 31) / 32 * 32), voiceCount(std::min<std::size_t>(count, maxVoices))
{
    for (std::size_t i = 0; i < voiceCount; ++i)
    {
        void* block = std::aligned_alloc(32, voiceSize);
        if (!block)
        {
            voiceCount = i; // the destructor does not run: free what was built
            this->~J5VoiceManager();
            throw std::bad_alloc();
        }
        std::memset(block, 0, voiceSize);
        auto* v = ::new (block) J5Voice();
        v->poolIndex = static_cast<std::int32_t>(i);
        entries[i].voice = v;
        entries[i].next = i + 1 < voiceCount ? static_cast<int>(i + 1) : -1;
    }
    freeList = voiceCount > 0 ? 0 : -1;
    voiceLimit = requestedLimit = maxLimit = static_cast<std::int32_t>(voiceCount);
}

J5VoiceManager::~J5VoiceManager()
{
    for (std::size_t i = 0; i < voiceCount; ++i)
    {
        J5Voice* v = entries[i].voice;
        v->~J5Voice();
        std::free(static_cast<void*>(v));
    }
}

void J5VoiceManager::unlinkActive(int i) noexcept
{
    Entry& e = entries[i];
    if (e.prev >= 0)
        entries[e.prev].next = e.next;
    else
        activeList = e.next;
    if (e.next >= 0)
        entries[e.next].prev = e.prev;
    e.next = e.prev = -1;
}

void J5VoiceManager::pushActive(int i) noexcept
{
    Entry& e = entries[i];
    e.prev = -1;
    e.next = activeList;
    if (activeList >= 0)
        entries[activeList].prev = i;
    activeList = i;
}

int J5VoiceManager::quietestActive() const noexcept
{
    int best = activeList;
    for (int i = activeList >= 0 ? entries[activeList].next : -1; i >= 0; i = entries[i].next)
        if (entries[i].voice->stealLevel < entries[best].voice->stealLevel)
            best = i;
    return best;
}

J5Voice* J5VoiceManager::allocateVoice(J5VoiceUser* user) noexcept
{
    int slot;
    if (activeCount < voiceLimit && freeList >= 0)
    {
        slot = freeList;
        freeList = entries[slot].next;
        pushActive(slot);
        ++activeCount;
    }
    else
    {
        slot = quietestActive();
        if (slot < 0)
            return nullptr;
        if (J5VoiceUser* previous = entries[slot].owner)
            previous->removeVoice(entries[slot].voice, nullptr);
    }
    J5Voice* v = entries[slot].voice;
    v->owner = user;
    entries[slot].owner = user;
    v->stealLevel = unrenderedLevel;
    return v;
}

void J5VoiceManager::freeVoice(J5Voice* voice) noexcept
{
    if (!voice || voice->poolIndex < 0 || static_cast<std::size_t>(voice->poolIndex) >= voiceCount)
        return;
    const int i = voice->poolIndex;
    if (entries[i].voice != voice || !entries[i].owner)
        return; // not one of ours, or already free
    voice->owner = nullptr;
    entries[i].owner = nullptr;
    --activeCount;
    unlinkActive(i);
    entries[i].next = freeList;
    freeList = i;
}

void J5VoiceManager::freeQuietestVoice(bool viaOwner) noexcept
{
    const int slot = quietestActive();
    if (slot < 0)
        return;
    J5Voice* v = entries[slot].voice;
    J5VoiceUser* user = entries[slot].owner;
    if (viaOwner && user)
    {
        user->stealVoice(v, nullptr);
        return;
    }
    if (user)
        user->removeVoice(v, nullptr);
    freeVoice(v);
}

J5Voice* J5VoiceManager::findQuietestVoice(J5Voice* first, bool weighted) noexcept
{
    if (!first)
        return nullptr;
    J5Voice* best = first;
    float bestLevel = first->stealLevel;
    if (!weighted)
    {
        for (J5Voice* v = first->nextOfUser; v; v = v->nextOfUser)
            if (v->stealLevel <= bestLevel && v->state > 0)
            {
                best = v;
                bestLevel = v->stealLevel;
            }
        return best;
    }
    float add = 1.0f;
    for (J5Voice* v = first->nextOfHost; v; v = v->nextOfHost, add *= 0.9f)
    {
        const float weightedLevel = v->stealLevel + add;
        if (weightedLevel <= bestLevel && v->state > 0)
        {
            best = v;
            bestLevel = weightedLevel;
        }
    }
    return best;
}

void J5VoiceManager::setVoiceLimit(std::int32_t n) noexcept
{
    requestedLimit = std::min(n, static_cast<std::int32_t>(voiceCount));
    voiceLimit = std::min(requestedLimit, maxLimit);
}

// J5VoiceUser ----

J5VoiceUser::~J5VoiceUser() { J5VoiceUser::releaseAllVoices(); }

bool J5VoiceUser::unlinkVoice(J5Voice* voice) noexcept
{
    for (J5Voice** link = &voices; *link; link = &(*link)->nextOfUser)
        if (*link == voice)
        {
            *link = voice->nextOfUser;
            voice->nextOfUser = nullptr;
            return true;
        }
    return false;
}

void J5VoiceUser::moveVoiceToFront(J5Voice* voice) noexcept
{
    if (voice && unlinkVoice(voice))
    {
        voice->nextOfUser = voices;
        voices = voice;
    }
}

void J5VoiceUser::removeVoice(J5Voice* voice, float* outputSum) noexcept
{
    if (!voice)
        return;
    if (outputSum)
    {
        outputSum[0] += voice->getLastOutputLeft();
        outputSum[1] += voice->getLastOutputRight();
    }
    if (unlinkVoice(voice))
    {
        if (host)
            host->unregisterVoice(voice);
        --voiceCount;
    }
}

void J5VoiceUser::stealVoice(J5Voice* voice, float* outputSum) noexcept
{
    if (!voice)
        return;
    if (outputSum)
    {
        outputSum[0] += voice->getLastOutputLeft();
        outputSum[1] += voice->getLastOutputRight();
    }
    if (unlinkVoice(voice))
        returnVoice(voice);
}

void J5VoiceUser::stealStartedVoice(J5Voice* voice, float* outputSum) noexcept { J5VoiceUser::stealVoice(voice, outputSum); }

void J5VoiceUser::attach(J5VoiceHost* voiceHost) noexcept
{
    host = voiceHost;
    pool = voiceHost ? voiceHost->getVoicePool() : nullptr;
    voices = nullptr;
    voiceCount = 0;
}

void J5VoiceUser::releaseAllVoices() noexcept
{
    while (J5Voice* v = voices)
    {
        voices = v->nextOfUser;
        v->nextOfUser = nullptr;
        returnVoice(v);
    }
}

J5Voice* J5VoiceUser::allocateVoice(std::int32_t group, float* outputSum) noexcept
{
    if (!pool || pool->getVoiceLimit() < 1)
        return nullptr;
    const std::int32_t before = voiceCount++;
    if (voiceLimit != 0 && before >= voiceLimit)
        if (J5Voice* quiet = J5VoiceManager::findQuietestVoice(voices, false))
        {
            if (quiet->started == 0)
                stealVoice(quiet, outputSum);
            else
                stealStartedVoice(quiet, outputSum);
        }
    J5Voice* v = pool->allocateVoice(this);
    if (!v)
    {
        --voiceCount;
        return nullptr;
    }
    v->nextOfUser = voices;
    voices = v;
    v->state = 4;
    const std::int32_t hostPriority = host ? host->registerVoice(v, group) : 0;
    v->priority = static_cast<float>(hostPriority + priorityBase);
    v->started = 0;
    return v;
}

void J5VoiceUser::returnVoice(J5Voice* voice) noexcept
{
    if (!voice)
        return;
    if (host)
        host->unregisterVoice(voice);
    if (pool)
        pool->freeVoice(voice);
    --voiceCount;
}
} // namespace Olvex::J5M
