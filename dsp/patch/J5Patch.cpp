#include "dsp/patch/J5Patch.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/J5Debug.h"
#include "dsp/core/J5ExportFolder.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Olvex::J5M
{
namespace
{
std::atomic<bool> sfSwitch{false};

// A list's header in front of its entries: the link of the retired chain, then the count.
struct ListHeader
{
    J5PartListEntry* retiredNext;
    std::int64_t count;
};
static_assert(sizeof(ListHeader) == 16);

ListHeader* headerOf(const J5PartListEntry* list) noexcept
{
    return reinterpret_cast<ListHeader*>(const_cast<J5PartListEntry*>(list)) - 1;
}

const xvParameterTypeOnOff& onOffType()
{
    static const xvParameterTypeOnOff type;
    return type;
}

const xvParameterInfo muteRow{"Mute/Bypass", "Mute/Bypass", &onOffType(), nullptr, fourCC("mute"), 0, 0.0f, 0};
const xvParameterInfo soloRow{"Solo", "Solo", &onOffType(), nullptr, fourCC("solo"), 0, 0.0f, 0};
} // namespace

namespace
{
// Another node's observer, reached through a member pointer taken in a class derived from xvDSP.
struct ObserverAccess : xvDSP
{
    static constexpr auto member = &ObserverAccess::observer;
};
} // namespace

xvObserver* J5Patch::nodeObserver(xvDSP* node) noexcept { return node ? (node->*ObserverAccess::member).get() : nullptr; }

// Part lists ----

J5PartListEntry* J5Patch::allocatePartList(std::int64_t count)
{
    void* raw = ::operator new(sizeof(ListHeader) + static_cast<std::size_t>(count) * sizeof(J5PartListEntry));
    auto* header = static_cast<ListHeader*>(raw);
    header->retiredNext = nullptr;
    header->count = count;
    auto* entries = reinterpret_cast<J5PartListEntry*>(header + 1);
    for (std::int64_t i = 0; i < count; ++i)
        new (entries + i) J5PartListEntry();
    return entries;
}

void J5Patch::destroyPartList(J5PartListEntry* list) noexcept
{
    if (!list)
        return;
    ListHeader* header = headerOf(list);
    for (std::int64_t i = header->count - 1; i >= 0; --i)
        list[i].~J5PartListEntry();
    ::operator delete(header);
}

std::int64_t J5Patch::partListSize(const J5PartListEntry* list) noexcept { return list ? headerOf(list)->count : 0; }

J5PartListEntry* J5Patch::newestList() const noexcept { return newestParts; }

void J5Patch::freeRetiredLists() noexcept
{
    J5PartListEntry* chain = retiredParts.exchange(nullptr, std::memory_order_acq_rel);
    while (chain)
    {
        J5PartListEntry* next = headerOf(chain)->retiredNext;
        destroyPartList(chain);
        chain = next;
    }
}

int J5Patch::retiredListCount() const noexcept
{
    int n = 0;
    for (J5PartListEntry* l = retiredParts.load(std::memory_order_acquire); l; l = headerOf(l)->retiredNext)
        ++n;
    return n;
}

void J5Patch::queuePartList(J5PartListEntry* list) noexcept
{
    freeRetiredLists();
    destroyPartList(pendingParts.exchange(nullptr, std::memory_order_acq_rel));
    newestParts = list;
    pendingParts.exchange(list, std::memory_order_acq_rel);
}

bool J5Patch::takeBackPending() noexcept
{
    J5PartListEntry* base = newestParts;
    if (!base)
        return false;
    J5PartListEntry* expected = base;
    if (pendingParts.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
        return true;
    handedParts = base;
    return false;
}

void J5Patch::sendPartList(J5PartListEntry* list) noexcept
{
    if (!list)
        return;
    for (J5PartListEntry* e = list; e->part; ++e)
        if (e->part->node)
            // The whole slice of the entry, so that a MIDI part can check its children fit.
            e->part->node->setData(fourCC("J5pc"), e, static_cast<std::int64_t>(e->childCount + 1) * 16);
}

void J5Patch::installPendingParts() noexcept
{
    J5PartListEntry* taken = pendingParts.exchange(nullptr, std::memory_order_acq_rel);
    if (!taken)
        return;
    if (J5PartListEntry* old = currentParts.exchange(taken, std::memory_order_acq_rel))
    {
        // Chained, so a second installation before idle never loses the first retired list.
        J5PartListEntry* head = retiredParts.load(std::memory_order_acquire);
        do
            headerOf(old)->retiredNext = head;
        while (!retiredParts.compare_exchange_weak(head, old, std::memory_order_acq_rel, std::memory_order_acquire));
    }
    sendPartList(taken);
}

void J5Patch::fixChildCounts(J5PartListEntry* entries, std::int64_t count) noexcept
{
    struct Range
    {
        std::int64_t start, span;
    };
    Range stack[64];
    int depth = 0;
    stack[0] = {-1, count};
    for (std::int64_t j = 0; j < count && entries[j].part; ++j)
    {
        while (depth >= 1 && j > stack[depth].start + stack[depth].span)
            --depth;
        const Range& top = stack[depth];
        const std::int64_t room = top.start + top.span - j;
        J5PartSlot* part = entries[j].part;
        if (part->category == J5PartCategory::midiPart)
            entries[j].childCount = static_cast<std::int32_t>(std::max<std::int64_t>(room, 0));
        else if (part->category == J5PartCategory::container)
        {
            const std::int64_t span = std::clamp<std::int64_t>(entries[j].childCount, 0, std::max<std::int64_t>(room, 0));
            entries[j].childCount = static_cast<std::int32_t>(span);
            if (depth + 1 < 64)
                stack[++depth] = {j, span};
        }
    }
}

// Construction ----

J5Patch::J5Patch(xvDSP_Parent* parentNode, xvStreamInfo* info, ContentCache* cache, J5VoiceManager* pool,
                 J5StreamManager* manager)
    : xvDSP(parentNode, info), contentCache(cache), voicePool(pool), streamManager(manager)
{
    sfMode = sfSwitch.load() ? 1 : 0;
    J5Debug::print(1, "patch %p", static_cast<void*>(this));
    initParameters(getParameterRow(0), primaryParameterCount, parameterCount);
    selfPart.node = this;
    selfPart.category = J5PartCategory::effect;
    J5Part::buildModulationSlots(selfPart);
    fadeDone.store(0);
    if (info)
    {
        lfo1.setRate(info, info->sampleRate * 0.03125f);
        lfo2.setRate(info, info->sampleRate * 0.03125f);
    }
    settings.partSends = 1.0f;
    settings.partOutputs = 1.0f;
    settings.levelGain = 1.0f;
    settings.globalVolume = 1.0f;
    settings.currentKeyswitch = -1;
    for (std::int32_t& c : lastNoteOnChannel)
        c = -1;
}

J5Patch::~J5Patch()
{
    J5Debug::print(1, "~patch %p", static_cast<void*>(this));
    selfPart.detachNode();
    partCount = 0;
    newestParts = handedParts = nullptr;
    destroyPartList(currentParts.exchange(nullptr));
    destroyPartList(pendingParts.exchange(nullptr));
    freeRetiredLists();
    destroyChains();
    pendingLearn.reset();
}

// Part operations ----

J5PartSlot* J5Patch::getPart(int index) const noexcept
{
    J5PartListEntry* list = newestList();
    if (!list || index < 0 || index >= partCount)
        return nullptr;
    return list[index].part;
}

const char* J5Patch::getPartType(int index) const noexcept
{
    J5PartSlot* p = getPart(index);
    return p ? p->typeName : nullptr;
}

const char* J5Patch::getPartName(int index) const noexcept
{
    J5PartSlot* p = getPart(index);
    return p ? p->name : nullptr;
}

void J5Patch::setPartName(int index, const char* name)
{
    J5PartSlot* p = getPart(index);
    if (!p || !name)
        return;
    p->setName(name);
    if (observer)
        observer->notify(this, xvObserver::partNameChanged, index, nullptr, 0, 0.0f);
}

int J5Patch::getPartChildCount(int index) const noexcept
{
    J5PartListEntry* list = newestList();
    return list && index >= 0 && index < partCount ? list[index].childCount : 0;
}

void J5Patch::setPartChildCount(int index, int count)
{
    J5PartListEntry* base = newestParts;
    if (!base || index < 0 || count < 0 || index + count >= partCount)
        return;
    // The audio thread may be walking the newest list: the changed count goes into a copy that
    // replaces it, as every other list change does.
    freeRetiredLists();
    const bool basePending = takeBackPending();
    J5PartListEntry* fresh = allocatePartList(partCount + 1);
    for (int i = 0; i <= partCount; ++i)
        fresh[i] = base[i];
    fresh[index].childCount = count;
    for (int i = 0; i < partCount; ++i)
        base[i].owns = 0;
    queuePartList(fresh);
    if (basePending)
        destroyPartList(base);
}

xvDSP* J5Patch::getPartNode(int index) noexcept
{
    J5PartSlot* p = getPart(index);
    return p ? p->node : nullptr;
}

int J5Patch::findPart(const xvDSP* node) const noexcept
{
    J5PartListEntry* list = newestList();
    for (int i = 0; list && i < partCount; ++i)
        if (list[i].part && list[i].part->node == node)
            return i;
    return -1;
}

xvDSP* J5Patch::findPartNodeByName(const char* name) const noexcept
{
    J5PartListEntry* list = newestList();
    for (int i = 0; name && list && i < partCount; ++i)
        if (list[i].part && list[i].part->name && std::strcmp(list[i].part->name, name) == 0)
            return list[i].part->node;
    return nullptr;
}

float J5Patch::getPartParameter(int partIndex, std::int32_t index) const noexcept
{
    J5PartSlot* p = getPart(partIndex);
    if (!p || !p->node)
        return 0.0f;
    if (index >= p->parameterCount && p->modulationSlots)
    {
        if (index == muteCode)
            return p->muteSlot()->baseValue;
        if (index == soloCode)
            return p->soloSlot()->baseValue;
    }
    return p->node->getParameter(index);
}

void J5Patch::setPartParameterAt(int partIndex, std::int32_t index, float value) noexcept
{
    if (J5PartSlot* p = getPart(partIndex))
        setPartParameter(p, index, value);
}

void J5Patch::setPartParameter(J5PartSlot* part, std::int32_t index, float value) noexcept
{
    if (!part || !part->node)
        return;
    if (part == &selfPart)
    {
        setParameter(index, value);
        return;
    }
    J5ModulationSlot* slot = part->slotFor(index);
    if (!slot)
    {
        part->node->setParameter(index, value);
        return;
    }
    slot->baseValue = value;
    float effective = value;
    for (J5Assignment* a = slot->assignments; a; a = a->slotNext)
        effective += a->bipolarValue();
    if (index == muteCode || index == soloCode)
    {
        const bool on = effective >= 0.5f;
        if (index == muteCode)
        {
            part->muted = on ? 1 : 0;
            part->node->reset(on);
        }
        else
            part->soloed = on ? 1 : 0;
        if (xvObserver* o = nodeObserver(part->node))
            o->notify(part->node, xvObserver::parameterSet, index, nullptr, 0, effective);
        return;
    }
    part->node->setParameter(index, std::clamp(effective, 0.0f, 1.0f));
}

const xvParameterInfo* J5Patch::getPartParameterInfo(int partIndex, std::int32_t index) const noexcept
{
    J5PartSlot* p = getPart(partIndex);
    if (!p || !p->node)
        return nullptr;
    if (index >= p->parameterCount)
    {
        if (index == muteCode)
            return &muteRow;
        if (index == soloCode)
            return &soloRow;
    }
    return p->node->getParameterInfo(index);
}

void J5Patch::setChildParameter(xvDSP* child, std::int32_t index, float normalised)
{
    const int i = findPart(child);
    if (i >= 0)
        setPartParameter(getPart(i), index, normalised);
    else if (child)
        child->setParameter(index, normalised);
}

// Voices ----

std::int32_t J5Patch::registerVoice(J5Voice* voice, std::int32_t group) noexcept
{
    if (!voice)
        return priority;
    if (group > 0 && group < 9)
    {
        int n = voiceGroupLimit[group];
        for (J5Voice* v = voiceList; v;)
        {
            J5Voice* next = v->nextOfHost;
            if (v->group == group && v->stealLevel < J5VoiceManager::unrenderedLevel)
            {
                if (n <= 1 && v->owner)
                    v->owner->stealVoice(v, nullptr);
                --n;
            }
            v = next;
        }
    }
    voice->group = group;
    const int before = voiceCount++;
    if (maxPolyphony != 0 && before >= maxPolyphony)
        if (J5Voice* quiet = J5VoiceManager::findQuietestVoice(voiceList, true); quiet && quiet->owner)
            quiet->owner->stealVoice(quiet, nullptr);
    voice->nextOfHost = voiceList;
    voiceList = voice;
    return priority;
}

void J5Patch::unregisterVoice(J5Voice* voice) noexcept
{
    for (J5Voice** link = &voiceList; *link; link = &(*link)->nextOfHost)
        if (*link == voice)
        {
            *link = voice->nextOfHost;
            voice->nextOfHost = nullptr;
            --voiceCount;
            return;
        }
}

void J5Patch::setMpeZone(bool upper, std::int32_t members) noexcept
{
    mpeLowerZone = upper ? 0 : members;
    mpeUpperZone = upper ? members : 0;
}

void J5Patch::enableSFMode() noexcept
{
    sfSwitch.store(true);
    enableSFModeRows();
}

bool J5Patch::isSFModeEnabled() noexcept { return sfSwitch.load(); }

// Keyed data ----

std::string* J5Patch::textRow(std::int32_t row) noexcept
{
    // Rows 101, 103, 105-111 in table order map onto the nine buffers.
    switch (row)
    {
    case 101: return &textBuffers[0];
    case 103: return &textBuffers[1];
    case 108: return &textBuffers[2];
    case 105: return &textBuffers[3];
    case 106: return &textBuffers[4];
    case 107: return &textBuffers[5];
    case 111: return &textBuffers[6];
    case 109: return &textBuffers[7];
    case 110: return &textBuffers[8];
    default: return nullptr;
    }
}

bool J5Patch::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (std::string* text = textRow(key))
    {
        text->assign(static_cast<const char*>(data), data && size > 0 ? static_cast<std::size_t>(size) : 0);
        return true;
    }
    switch (key)
    {
    case 102:
    case 104:
        (key == 102 ? lfo1 : lfo2).setShape(static_cast<const std::uint8_t*>(data), size);
        return true;
    case 128:
        // The stored copy keeps the byte order it came in; the caller's bytes are never touched.
        if (sfMode && data && size > 0)
        {
            sfTable = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
            std::memcpy(sfTable.get(), data, static_cast<std::size_t>(size));
            sfTableSize = static_cast<std::int32_t>(size);
        }
        return true;
    case fourCC("chna"):
    case fourCC("chnk"):
        return setState(static_cast<const char*>(data), size, false, false);
    case fourCC("para"):
        return setState(static_cast<const char*>(data), size, true, true);
    default:
        break;
    }
    if (key == fourCC("J5sd") || key == fourCC("J5sr"))
    {
        bool any = false;
        J5PartListEntry* list = newestList();
        for (int i = 0; list && i < partCount; ++i)
            if (list[i].part && list[i].part->node)
                any = list[i].part->node->setData(key, data, size) || any;
        return any;
    }
    return false;
}

namespace
{
float meterValue(float p) noexcept { return p < 1e-6f ? 0.0f : std::log(p) * 0.14f + 1.0f; }
} // namespace

const void* J5Patch::getData(std::int32_t key, std::int64_t* outSize)
{
    auto answer = [outSize](const void* p, std::int64_t n) -> const void* {
        if (outSize)
            *outSize = p ? n : 0;
        return p;
    };
    if (std::string* text = textRow(key))
        return answer(text->data(), static_cast<std::int64_t>(text->size()));
    switch (key)
    {
    case 102:
    case 104:
    {
        std::int64_t n = 0;
        const std::uint8_t* shape = (key == 102 ? lfo1 : lfo2).getShape(&n);
        return answer(shape, n);
    }
    case 128:
        return sfMode && sfTable ? answer(sfTable.get(), sfTableSize) : answer(nullptr, 0);
    case 130:
        return answer(&eventCounter, 4);
    case 131:
        meterOut[0] = meterValue(std::max({peakLeft, peakRight, peakCommon}));
        peakLeft = peakRight = peakCommon = 0.0f;
        return answer(meterOut, 4);
    case 132:
    {
        const float pan = xvDSP::getParameter(4);
        meterOut[0] = meterValue(std::max((1.0f - pan) * peakLeft, peakCommon));
        meterOut[1] = meterValue(std::max(pan * peakRight, peakCommon));
        peakLeft = peakRight = peakCommon = 0.0f;
        return answer(meterOut, 8);
    }
    case 133:
        return answer(&heldNotes, 144);
    case 134:
        dataAnswer[0] = voiceCount;
        dataAnswer[1] = maxPolyphony;
        return answer(dataAnswer, 8);
    case 135:
        dataAnswer[0] = lastController;
        std::memcpy(&dataAnswer[1], &lastControllerValue, 4);
        dataAnswer[2] = lastControllerCount;
        return answer(dataAnswer, 12);
    case 136:
        return answer(&soloActive, 1);
    case 137:
        if (settings.oneShot)
        {
            settings.oneShot = 0;
            return answer(&settings, 8);
        }
        return answer(nullptr, 0);
    case fourCC("J5pp"):
        return answer(static_cast<J5PatchHost*>(this), 8);
    case fourCC("J5sm"):
        return answer(streamManager, streamManager ? 8 : 0);
    case J5PartQueries::key:
        return answer(static_cast<J5PartQueries*>(this), 8);
    case ContentCache::parentKey: // the parts load content through the patch's cache
        return answer(contentCache, 8);
    case J5ExportFolder::key: // a part's exports go where the patch's own owner puts them
        return getParent() ? getParent()->getData(key, outSize) : answer(nullptr, 0);
    case fourCC("chnk"):
    {
        int n = 0;
        const char* text = getState(&n);
        return answer(text, n);
    }
    default:
        break;
    }
    if (key == fourCC("J5ls") || key == fourCC("J5ms"))
    {
        // Each answer's chain goes in front of the chain built so far (third pointer links on).
        void* head = nullptr;
        J5PartListEntry* list = newestList();
        for (int i = 0; list && i < partCount; ++i)
        {
            if (!list[i].part || !list[i].part->node)
                continue;
            void* got = const_cast<void*>(list[i].part->node->getData(key, nullptr));
            if (!got)
                continue;
            void** last = static_cast<void**>(got);
            while (last[2])
                last = static_cast<void**>(last[2]);
            last[2] = head;
            head = got;
        }
        return answer(head, 8);
    }
    return answer(nullptr, 0);
}

// Lifecycle ----

bool J5Patch::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    heldNotes.clear();
    ++pitchChangeCount;
    settingsDirty = 1;
    effectBypassState = bypassAllEffects;
    if (streamInfo)
    {
        lfo1.setRate(streamInfo, streamInfo->sampleRate * 0.03125f);
        lfo2.setRate(streamInfo, streamInfo->sampleRate * 0.03125f);
    }
    applyKnobsToAssignments = 0;
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, getParameter(i));
    applyKnobsToAssignments = 1;
    J5PartListEntry* list = newestList();
    for (int i = 0; list && i < partCount; ++i)
    {
        J5PartSlot* p = list[i].part;
        if (!p || !p->node)
            continue;
        p->node->setStreamInfo(streamInfo);
        p->fadeState = p->muted || p->soloed != soloActive ? J5FadeState::ready : J5FadeState::on;
    }
    fadeDone.store(0);
    const float rate = streamInfo ? streamInfo->sampleRate : 48000.0f;
    const float block = streamInfo ? static_cast<float>(streamInfo->blockSize) : 0.0f;
    fadeStep = 32.0f / rate;
    if (block > 0.0f && fadeStep * block > 1.0f)
        fadeStep = 1.0f / block;
    output.attach(streamManager, nullptr, fadeStep);
    meterOut[0] = meterOut[1] = 0.0f;
    peakLeft = peakRight = peakCommon = 0.0f;
    auxSendCurrent = auxSendTarget;
    for (std::int32_t& c : lastNoteOnChannel)
        c = -1;
    return true;
}

void J5Patch::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    installPendingParts();
    if (J5PartListEntry* list = currentParts.load(std::memory_order_acquire))
        for (J5PartListEntry* e = list; e->part; ++e)
            if (e->part->node)
                e->part->node->tempoChanged(mask, positionChange);
    lfo1.tempoChanged(mask);
    lfo2.tempoChanged(mask);
}

void J5Patch::idle()
{
    freeRetiredLists();
    J5PartListEntry* list = newestList();
    if (fadeDone.exchange(0, std::memory_order_acq_rel))
    {
        for (int i = 0; list && i < partCount; ++i)
        {
            J5PartSlot* p = list[i].part;
            if (!p || !p->node)
                continue;
            std::atomic_ref<std::int32_t> state(p->fadeState);
            if (state.load(std::memory_order_acquire) == J5FadeState::off)
            {
                p->node->setStreamInfo(nullptr);
                state.store(J5FadeState::ready, std::memory_order_release);
            }
        }
    }
    for (int i = 0; list && i < partCount; ++i)
        if (list[i].part && list[i].part->node)
            list[i].part->node->idle();
    if (nameRefreshIndex != 0)
    {
        const int i = nameRefreshIndex - 1;
        nameRefreshIndex = 0;
        J5Assignment* a = i >= 0 && i < ccSources ? assignmentLists[i] : nullptr;
        if (a && a->getParameter() != muteCode && a->getParameter() != soloCode && a->getPart() && a->getPart()->node)
        {
            xvDSP* target = a->getPart()->node;
            if (const xvParameterInfo* row = target->getParameterInfo(a->getParameter()); row && row->label)
                setSourceName(0, i, row->label);
            if (observer)
            {
                observer->notify(this, 133, i, nullptr, 0, 0.0f);
                observer->notify(this, 129, i, nullptr, 0, 0.0f);
            }
            if (target != this)
                if (xvObserver* o = nodeObserver(target))
                    o->notify(target, 133, i, nullptr, 0, 0.0f);
        }
    }
    if (contentCache)
        contentCache->idle();
    xvDSP::idle();
}

// Changing the list ----

bool J5Patch::insertPart(int index, const char* text, std::int64_t length, bool keepAssignmentsActive)
{
    return changePartList(0, index, text, length, keepAssignmentsActive);
}

bool J5Patch::replacePart(int index, const char* text, std::int64_t length, bool keepAssignmentsActive)
{
    return changePartList(1, index, text, length, keepAssignmentsActive);
}

bool J5Patch::removePart(int index) { return changePartList(2, index, nullptr, 0, false); }
} // namespace Olvex::J5M
