// VI6 effect slots: three bus inserts and two global effects, each holding one library effect
// whose parameters appear as 36 rows of the engine's table.

#include "dsp/effects/EffectRegistry.h"
#include "dsp/effects/delay/MultiTapDelay.h"
#include "dsp/effects/delay/TapeDelay.h"
#include "dsp/effects/modulation/VintageFlanger.h"
#include "dsp/synths/vi6/VI6.h"

#include <cassert>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VI6_PAUSE() _mm_pause()
#else
#define VI6_PAUSE() ((void)0)
#endif

namespace Olvex::J5M::VI6
{
namespace
{
struct EffectKind
{
    const char* className;
    std::int64_t mirrored;
};

// Index = item of the selector lists; entry 0 is "Off".
const EffectKind effectKinds[VI6::effectTypeCount] = {
    {nullptr, -1},
    {"Chorus", 1},
    {"MultiChorus", 1},
    {"Ensemble", 1},
    {"VintageTremolo", 0},
    {"Delay", 8},
    {"TapeDelay", 12},
    {"MultiTapDelay", 7},
    {"HighpassFilter", 0},
    {"ParametricEQ", 8},
    {"ThreeBandEQ", 3},
    {"Phaser", 2},
    {"VintagePhaser", 1},
    {"Flanger", 3},
    {"VintageFlanger", 1},
    {"AmpSimulator", 0},
    {"TalkBox", 0},
    {"FuzzWah", 9},
    {"TubeDrive", 0},
    {"Distortion", 2},
    {"Decimator", 15},
    {"Compressor", 3},
    {"Maximizer", 0},
    {"Expander", 1},
    {"Enhancer", 2},
    {"StereoReverbSimplified", 3},
    {"SpringReverb", 5},
    {"NonLinearReverb", 8},
};

/** The effect's observer: the effect owns and deletes its observer, so it gets this small link
    to the engine-owned slot rather than the slot itself. */
std::atomic<std::int64_t> liveLinks{0};

class SlotLink : public xvObserver
{
public:
    explicit SlotLink(VI6::Vi6Effect& s) noexcept : slot(s) { liveLinks.fetch_add(1); }
    ~SlotLink() override { liveLinks.fetch_sub(1); }
    SlotLink(const SlotLink&) = delete;
    SlotLink& operator=(const SlotLink&) = delete;
    void notify(xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size, float value) override
    {
        slot.parameterChanged(node, kind, index, data, size, value);
    }

private:
    VI6::Vi6Effect& slot;
};

xvDSP* createSlotEffect(int type, xvDSP_Parent* parent, xvStreamInfo* info)
{
    // The three effects built with a variant flag; the rest by class name.
    switch (type)
    {
    case 6: return new TapeDelay(parent, info, false);
    case 7: return new MultiTapDelay(parent, info);
    case 14: return new VintageFlanger(parent, info, false);
    default: return createEffect(effectKinds[type].className, parent, info).release();
    }
}
} // namespace

std::int64_t VI6::liveSlotEffects() noexcept { return liveLinks.load(); }

const char* VI6::effectClassName(int i) noexcept { return i >= 1 && i < effectTypeCount ? effectKinds[i].className : nullptr; }

std::int64_t VI6::mirroredParameter(int i) noexcept { return i >= 1 && i < effectTypeCount ? effectKinds[i].mirrored : -1; }

void VI6::Vi6Effect::notify(xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size, float value)
{
    parameterChanged(node, kind, index, data, size, value);
}

void VI6::Vi6Effect::parameterChanged(xvDSP* node, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) noexcept
{
    if (owner && kind == xvObserver::descriptionChanged)
        owner->refreshEffectRow(static_cast<int>(slotNumber), node, kind, index);
}

void VI6::buildSlotEffect(int s) noexcept
{
    if (s < 0 || s >= slotCount)
        return;
    assert(std::this_thread::get_id() == ownerThread && "effects are built on the main thread only");
    Vi6Effect& slot = effectSlots[s];
    const int b = slot.requestedType;
    xvDSP* created = nullptr;
    if (b >= 1 && b < effectTypeCount)
    {
        try
        {
            created = createSlotEffect(b, parent, streamInfo);
        }
        catch (...)
        {
            created = nullptr; // out of memory: the slot stays empty
        }
        if (created)
        {
            created->setStreamInfo(streamInfo);
            created->resetParameters();
        }
    }
    if (created)
    {
        try
        {
            created->setObserver(new SlotLink(slot));
        }
        catch (...)
        {
        }
    }
    // Everything read from the new effect is read before it is published: from then on the
    // audio thread may use it.
    const std::int64_t count = created ? created->getCount(0) : 0;
    const std::int64_t mirrored = created ? mirroredParameter(b) : -1;
    xvParameterInfo infos[slotRows] = {};
    float values[slotRows] = {};
    bool hasInfo[slotRows] = {};
    for (int i = 0; created && i < slotRows; ++i)
        if (const xvParameterInfo* info = i < count ? created->getParameterInfo(i) : nullptr)
        {
            infos[i] = *info;
            hasInfo[i] = true;
            values[i] = created->getParameter(i);
        }
    const float mirroredValue = created && mirrored >= 0 ? created->getParameter(mirrored) : 0.0f;

    // No Mod hand-over while the pointer and the mirrored index disagree.
    slot.modParameter.store(-1, std::memory_order_release);
    xvDSP* old = slot.effect.exchange(created, std::memory_order_acq_rel);
    if (!suspended.load())
        while (slot.useCount.load(std::memory_order_acquire) != 0)
            VI6_PAUSE();
    slot.currentType = created ? b : (b >= 1 && b < effectTypeCount ? b : 0);
    slot.modParameter.store(mirrored, std::memory_order_release);
    slot.parameterCount = static_cast<std::int32_t>(count);
    const std::int64_t first = firstSlotRow + static_cast<std::int64_t>(slotRows) * s;
    for (int i = 0; i < slotRows; ++i)
    {
        const std::int64_t r = first + i;
        if (hasInfo[i])
        {
            rows[r] = infos[i];
            rows[r].index = static_cast<std::int32_t>(r);
            rows[r].group = 48 + s;
        }
        else
            setPlaceholderRow(r, s);
        // Without an effect the engine keeps the values of the rows.
        if (created)
            storeValue(r, values[i]);
    }
    if (created && mirrored >= 0)
        paramValues[171 + s].store(mirroredValue, std::memory_order_relaxed);
    if (observer)
        for (int i = 0; i < slotRows; ++i)
            observer->notify(this, xvObserver::descriptionChanged, static_cast<std::int32_t>(first + i), nullptr, 0, 0.0f);
    delete old; // its link to the slot goes with it
}

void VI6::clearSlot(int s) noexcept
{
    SlotUse use(effectSlots[s]);
    if (xvDSP* e = use.effect())
        e->setStreamInfo(streamInfo);
}

void VI6::clearSlots() noexcept
{
    for (int s = 0; s < slotCount; ++s)
        clearSlot(s);
}

void VI6::forwardSlotParameter(std::int64_t row, float n) noexcept
{
    const int s = static_cast<int>((row - firstSlotRow) / slotRows);
    const std::int64_t p = (row - firstSlotRow) % slotRows;
    Vi6Effect& slot = effectSlots[s];
    SlotUse use(slot);
    if (xvDSP* e = use.effect(); e && p < e->getCount(0))
        e->setParameter(p, n);
    if (p == slot.modParameter.load(std::memory_order_acquire))
    {
        const float mod = value(171 + s);
        if (mod != n || std::isnan(mod) || std::isnan(n))
        {
            paramValues[171 + s].store(n, std::memory_order_relaxed);
            storeValue(171 + s, n);
        }
    }
}

void VI6::refreshEffectRow(int s, xvDSP* effect, std::int32_t kind, std::int64_t p) noexcept
{
    if (kind != xvObserver::descriptionChanged || !observer || !effect || s < 0 || s >= slotCount || p < 0 || p >= slotRows)
        return;
    const std::int64_t r = firstSlotRow + static_cast<std::int64_t>(slotRows) * s + p;
    if (const xvParameterInfo* info = effect->getParameterInfo(p))
    {
        rows[r] = *info;
        rows[r].index = static_cast<std::int32_t>(r);
        rows[r].group = 48 + s;
    }
    storeValue(r, effect->getParameter(p));
    observer->notify(this, xvObserver::descriptionChanged, static_cast<std::int32_t>(r), nullptr, 0, 0.0f);
}

bool VI6::isParameterHidden(std::int64_t index) const noexcept
{
    if (index < firstSlotRow || index >= firstSlotRow + slotCount * slotRows)
        return false;
    const int s = static_cast<int>((index - firstSlotRow) / slotRows);
    return (index - firstSlotRow) % slotRows >= effectSlots[s].parameterCount;
}

bool VI6::isTempoSyncable(std::int64_t index) const noexcept
{
    if (index >= 171 && index <= 175)
        return true;
    for (int s = 0; s < slotCount; ++s)
    {
        const std::int64_t p = effectSlots[s].modParameter.load(std::memory_order_acquire);
        if (p >= 0 && index == firstSlotRow + static_cast<std::int64_t>(slotRows) * s + p)
            return true;
    }
    return false;
}
} // namespace Olvex::J5M::VI6
