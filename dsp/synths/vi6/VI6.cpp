// The VI6 engine shell: construction, parameters, keyed data, note counters and shapers.

#include "dsp/synths/vi6/VI6.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/Sample.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/vi6/VI6Types.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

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
/** Spins with a pause until counter is 0. Main thread only: the audio thread never waits. */
void spinUntilZero(const std::atomic<std::int64_t>& counter) noexcept
{
    while (counter.load(std::memory_order_acquire) != 0)
        VI6_PAUSE();
}

std::int32_t listIndex(const xvParameterInfo& row, float n) noexcept
{
    return row.type ? row.type->normalisedToIndex(n) : 0;
}

/** 0 empty, 1 being filled by one engine, 2 filled. */
std::atomic<int> attackListState{0};
} // namespace

// NoteCounter ----

void NoteCounter::setRange(std::int32_t n) noexcept
{
    range = n;
    position = 0.0f;
    step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 1.0f;
}

float NoteCounter::next() noexcept
{
    const float before = position;
    float p = before;
    float s = step;
    switch (static_cast<std::int32_t>(mode))
    {
    case 0:
        p += s;
        if (p > 1.0f)
            p = 0.0f;
        break;
    case 1:
        p = std::trunc(static_cast<float>(range - 1) * randomUnipolar() + 0.49999997f) * s;
        break;
    case 2:
        p += s;
        if (p > 1.0f)
        {
            p = 2.0f - p;
            s = -s;
        }
        else if (p < 0.0f)
        {
            p = -p;
            s = -s;
        }
        break;
    default: break;
    }
    position = p;
    step = s;
    return before;
}

// Construction ----

VI6::VI6(xvDSP_Parent* parentNode, xvStreamInfo* info) : VESKVoiceManagedDSP(parentNode, info)
{
    ownerThread = std::this_thread::get_id();
    for (auto& v : paramValues)
        v.store(0.0f, std::memory_order_relaxed);
    std::fill(std::begin(modAdd), std::end(modAdd), 0.0f);
    std::fill(std::begin(modMult), std::end(modMult), 1.0f);
    std::fill(std::begin(sources), std::end(sources), 1.0f);
    std::fill(std::begin(rowAmount), std::end(rowAmount), 1.0f);
    std::memset(static_cast<void*>(rows), 0, sizeof(rows));
    buildParameterTable();
    for (int s = 0; s < slotCount; ++s)
    {
        effectSlots[s].owner = this;
        effectSlots[s].slotNumber = s;
    }
    resetControllers();
    initParameters(rows, parameterCount, parameterCount);
    for (int i = 0; i < parameterCount; ++i)
        paramValues[i].store(rows[i].defaultValue, std::memory_order_relaxed);
    if (J5PatchHost* host = J5PatchHost::get(parentNode))
    {
        attach(host);
        contentCache = host->getContentCache();
    }
    if (info)
        fs = info->sampleRate;
}

VI6::~VI6()
{
    if (Sample* s = sampleLayerSample.exchange(nullptr))
        s->release();
    // Voice blocks outlive the engine in the pool: their samples go back now, while the cache
    // that owns them surely still exists.
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        asVoice(v)->player.releaseContent();
    for (auto& s : effectSlots)
        delete s.effect.exchange(nullptr);
    // The base hands the voices back; give our grants back first so the ledger balances.
    while (J5Voice* v = voices)
        killVoice(v, nullptr);
}

// Parameters ----

float VI6::getParameter(std::int64_t index) const noexcept { return value(index); }

void VI6::resetParameters() noexcept
{
    for (int i = 0; i < parameterCount; ++i)
    {
        float n = rows[i].defaultValue;
        paramValues[i].store(n, std::memory_order_relaxed);
        applyParameter(i, n);
    }
}

void VI6::syncRowTypes() noexcept
{
    const Vi6Types& t = vi6Types();
    for (int l = 0; l < 2; ++l)
    {
        const bool sync = t.onOff.normalisedToIndex(value(429 + 3 * l)) == 1;
        const xvParameterType* type = sync ? static_cast<const xvParameterType*>(&t.lfoDivision)
                                           : static_cast<const xvParameterType*>(&t.lfoRate);
        if (rows[78 + 5 * l].type != type)
        {
            rows[78 + 5 * l].type = type;
            if (observer)
                observer->notify(this, xvObserver::descriptionChanged, 78 + 5 * l, nullptr, 0, 0.0f);
        }
    }
    const xvParameterType* decay = value(437) < 0.5f ? static_cast<const xvParameterType*>(&t.sampleDecayWithOff)
                                                     : static_cast<const xvParameterType*>(&t.sampleDecay);
    if (rows[220].type != decay)
    {
        rows[220].type = decay;
        if (observer)
            observer->notify(this, xvObserver::descriptionChanged, 220, nullptr, 0, 0.0f);
    }
}

const xvParameterInfo* VI6::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &rows[index] : nullptr;
}

float VI6::plainValue(int index, float normalised) const noexcept
{
    const xvParameterType* t = index >= 0 && index < parameterCount ? rows[index].type : nullptr;
    return t ? t->normalisedToValue(normalised) : normalised;
}

void VI6::storeValue(std::int64_t index, float n) noexcept
{
    paramValues[index].store(n, std::memory_order_relaxed);
    if (observer)
        observer->notify(this, xvObserver::parameterSet, static_cast<std::int32_t>(index), nullptr, 0, n);
}

void VI6::setParameter(std::int64_t index, float n) noexcept
{
    if (index < 0 || index >= parameterCount)
        return;
    if (!std::isfinite(n))
        n = rows[index].defaultValue;
    n = std::clamp(n, 0.0f, 1.0f);
    if (legacySyncOrder && index >= 415 && index <= 425 && (index - 415) % 2 == 0)
        n = 1.0f - n;
    paramValues[index].store(n, std::memory_order_relaxed);
    applyParameter(index, n);
    changeCount = changeCount + 1;
    storeValue(index, n);
}

void VI6::applyParameter(std::int64_t index, float& n) noexcept
{
    const xvParameterInfo& row = rows[index];
    const bool onOwner = std::this_thread::get_id() == ownerThread;
    if (index == 429 || index == 432)
    {
        const int l = index == 429 ? 0 : 1;
        const std::int64_t speed = 78 + 5 * l;
        const bool sync = listIndex(row, n) == 1;
        // The row's type only changes where rows are read (the owner's thread).
        if (onOwner)
        {
            rows[speed].type = sync ? static_cast<const xvParameterType*>(&vi6Types().lfoDivision)
                                    : static_cast<const xvParameterType*>(&vi6Types().lfoRate);
            float v = value(speed);
            if (sync && legacySyncOrder)
                v = 1.0f - v;
            paramValues[speed].store(v, std::memory_order_relaxed);
            storeValue(speed, v);
            if (observer)
                observer->notify(this, xvObserver::descriptionChanged, static_cast<std::int32_t>(speed), nullptr, 0, 0.0f);
        }
        return;
    }
    if (index >= 222 && index <= 413)
    {
        ModulationRow& r = modRows[(index - 222) / 6];
        switch ((index - 222) % 6)
        {
        case 0: r.source = listIndex(row, n); break;
        case 1: r.target = listIndex(row, n); break;
        case 2: r.enabled = n >= 0.5f ? 1 : 0; break;
        case 3: r.min = n; break;
        case 4: r.max = n; break;
        default: r.type = listIndex(row, n); break;
        }
        return;
    }
    if (index >= 632 && index <= 663)
    {
        modRows[index - 632].shaper = listIndex(row, n);
        return;
    }
    if (index >= 664 && index <= 695)
    {
        modRows[index - 664].shapingAmount = n;
        return;
    }
    if (index >= 438 && index <= 442)
    {
        Vi6Effect& s = effectSlots[index - 438];
        s.requestedType = listIndex(row, n);
        if (onOwner && s.requestedType != s.currentType)
            buildSlotEffect(static_cast<int>(index - 438));
        return;
    }
    if (index >= firstSlotRow && index < firstSlotRow + slotCount * slotRows)
    {
        forwardSlotParameter(index, n);
        return;
    }
    if (index >= 697 && index <= 701)
    {
        Vi6Effect& s = effectSlots[index - 697];
        s.enabled = n >= 0.5f ? 1 : 0;
        if (n < 0.5f)
        {
            SlotUse use(s);
            if (xvDSP* e = use.effect())
                e->setStreamInfo(streamInfo); // clears the tail; the rows stay
        }
        return;
    }
    if (index >= 171 && index <= 175)
    {
        const int s = static_cast<int>(index - 171);
        const std::int64_t p = effectSlots[s].modParameter.load(std::memory_order_acquire);
        if (p >= 0)
            storeValue(firstSlotRow + slotRows * s + p, n);
        return;
    }
    switch (index)
    {
    case 623:
    case 624: noteCounters[index - 623].setRange(listIndex(row, n)); break;
    case 625:
    case 626: noteCounters[index - 625].mode = listIndex(row, n); break;
    case 627:
    {
        if (legacyPolyphony)
        {
            const int q = std::min(8, static_cast<int>(16.0f * n + 0.5f));
            n = static_cast<float>(q) * 0.125f;
            paramValues[index].store(n, std::memory_order_relaxed);
        }
        const int m = listIndex(row, n);
        const int t = m == 8 ? 64 : m;
        const int limit = t == 0 ? 1 : t;
        if (limit != voiceLimit)
            voiceConfigChanged = 1;
        voiceLimit = limit;
        monoRetrigger = t == 1 ? 1 : 0;
        break;
    }
    case 426: filter1Type = listIndex(row, n); updateVoiceCost(); break;
    case 427: filter2Type = listIndex(row, n); updateVoiceCost(); break;
    case 628:
    case 629:
    case 630:
    case 631: updateVoiceCost(); break;
    case 436:
        requestedSampleIndex = listIndex(row, n);
        if (onOwner && requestedSampleIndex != loadedSampleIndex)
            loadSampleLayer();
        break;
    case 437:
        if (onOwner)
        {
            const xvParameterType* type = n < 0.5f ? static_cast<const xvParameterType*>(&vi6Types().sampleDecayWithOff)
                                                   : static_cast<const xvParameterType*>(&vi6Types().sampleDecay);
            if (rows[220].type != type)
            {
                rows[220].type = type;
                storeValue(220, value(220));
                if (observer)
                    observer->notify(this, xvObserver::descriptionChanged, 220, nullptr, 0, 0.0f);
            }
        }
        break;
    case 696: envelopeStretch = 3.0f * n + 1.0f; break;
    default: break;
    }
}

void VI6::updateVoiceCost() noexcept
{
    int units = 0;
    for (int k = 0; k < 4; ++k)
        units += value(628 + k) >= 0.5f;
    units += filter1Type != 0;
    units += filter2Type != 0;
    // voiceCost itself belongs to the audio thread (it is read by every voice request).
    desiredVoiceCost = 8 * units + (sampleLayerSample.load() ? 4 : 0);
}

void VI6::resetControllers() noexcept
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
    {
        asVoice(v)->setPolyPressure(0.0f);
        asVoice(v)->setChannelPressure(0.0f);
    }
    sources[1] = 0.0f;
    sources[2] = 1.0f;
    for (int i = 3; i <= 10; ++i)
        sources[i] = 0.0f;
    channelPressure = 0.0f;
    pitchBendFactor = 1.0f;
    sustain = 0;
    volumeFactor = 6.0f;
}

void VI6::loadSampleLayer() noexcept
{
    if (sampleFolder.empty())
        return;
    assert(std::this_thread::get_id() == ownerThread && "samples are loaded on the main thread only");
    const std::int32_t requested = requestedSampleIndex;
    Sample* loaded = nullptr;
    int count = 0;
    const char* const* items = attackSampleList().getItems(&count);
    if (requested >= 1 && requested < count && items && contentCache)
    {
        const std::string path = attackSamplePath(sampleFolder, items[requested]);
        J5ContentItem* item = nullptr;
        if (!path.empty())
        {
            try
            {
                item = contentCache->load(path.c_str(), true, false);
            }
            catch (...)
            {
                item = nullptr;
            }
        }
        loaded = dynamic_cast<Sample*>(item);
        if (item && !loaded)
            item->release(); // not a sample: the layer stays empty
    }
    Sample* old = sampleLayerSample.exchange(loaded);
    spinUntilZero(sampleUseCount);
    if (old)
        old->release();
    loadedSampleIndex = requested;
    if (loaded)
    {
        const bool loops = loaded->loopLength > 0;
        if (loops != (value(437) >= 0.5f))
        {
            setParameter(437, loops ? 1.0f : 0.0f);
            if (observer)
                observer->notify(this, xvObserver::descriptionChanged, 437, nullptr, 0, 0.0f);
        }
    }
    updateVoiceCost();
}

float VI6::shapeModulation(float x, std::int32_t kind) noexcept
{
    auto s = [](float v) { return v * v * (3.0f - 2.0f * v); };
    switch (kind)
    {
    case 1: return x * x;
    case 2: return x * x * x;
    case 3: return 1.0f - (1.0f - x) * (1.0f - x);
    case 4: return 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x);
    case 5: return std::sqrt(std::max(x, 0.0f));
    case 6: return std::cbrt(x);
    case 7: return s(x);
    case 8: return s(s(x));
    case 9: return x < 0.25f ? 1.0f : 0.0f;
    case 10: return x < 0.5f ? 1.0f : 0.0f;
    case 11: return x < 0.75f ? 1.0f : 0.0f;
    case 12: return x >= 0.25f && x < 0.5f ? 1.0f : 0.0f;
    case 13: return x >= 0.5f && x < 0.75f ? 1.0f : 0.0f;
    case 14: return x >= 0.75f ? 1.0f : 0.0f;
    default: return x;
    }
}

// Attack list ----

std::string VI6::attackSamplePath(const std::string& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos || name.find(':') != std::string::npos)
        return {};
    return folder + "/Attacks/" + name + ".wav";
}

bool VI6::setAttackList(const std::string& text)
{
    int expected = 0;
    if (!attackListState.compare_exchange_strong(expected, 1))
        return false;
    attackSampleList().setItems(text.c_str(), -1);
    attackListState.store(2);
    return true;
}

// Keyed data ----

void VI6::waitForRenders() noexcept { spinUntilZero(renderCount); }

bool VI6::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == fourCC("chna") || key == fourCC("chnk"))
        return true;
    if (key == fourCC("opbs"))
    {
        assert(std::this_thread::get_id() == ownerThread && "state application runs on the main thread");
        // The version number travels in place of the pointer: read as a value, never dereferenced.
        const auto version = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(data));
        legacyPolyphony = version < 2 ? 1 : 0;
        legacySyncOrder = version < 3 ? 1 : 0;
        voiceConfigChanged = 1;
        suspended.exchange(1);
        waitForRenders();
        return true;
    }
    if (key == fourCC("opas"))
    {
        assert(std::this_thread::get_id() == ownerThread && "state application runs on the main thread");
        legacyPolyphony = 0;
        legacySyncOrder = 0;
        setStreamInfo(streamInfo);
        for (auto& m : rowMeters)
            m[0] = m[1] = 0.0f;
        suspended.exchange(0);
        waitForRenders();
        return true;
    }
    if (key == 703)
    {
        if (data && size > 0)
        {
            const char* text = static_cast<const char*>(data);
            const std::size_t n = strnlen(text, static_cast<std::size_t>(size));
            if (n > 0)
                sampleFolder.assign(text, n);
        }
        if (!sampleFolder.empty() && contentCache && attackListState.load() == 0)
        {
            const std::string path = sampleFolder + "/Attacks/list.txt";
            J5ContentItem* item = nullptr;
            try
            {
                item = contentCache->load(path.c_str(), false, false);
            }
            catch (...)
            {
                item = nullptr;
            }
            if (item)
            {
                if (item->getData() && item->getSize() > 0)
                    setAttackList(std::string(reinterpret_cast<const char*>(item->getData()),
                                              static_cast<std::size_t>(item->getSize())));
                item->release();
            }
        }
        return false;
    }
    return false;
}

const void* VI6::getData(std::int32_t key, std::int64_t* size)
{
    const std::int32_t im = fourCC("im00");
    const std::int32_t om = fourCC("om00");
    for (int k = 0; k < matrixRowCount; ++k)
        if (key == im + k || key == om + k)
        {
            meterAnswer = rowMeters[k][key == im + k ? 0 : 1];
            if (size)
                *size = 4;
            return &meterAnswer;
        }
    if (size)
        *size = 0;
    return nullptr;
}

// Stream, tempo, idle ----

bool VI6::setStreamInfo(xvStreamInfo* info)
{
    sustain = 0;
    sources[1] = 0.0f;
    noteCounters[0].position = 0.0f;
    noteCounters[1].position = 0.0f;
    clearPendingStarts();
    releaseAllVoices();
    tickCountdown = controlFrames;
    if (observer)
        observer->notify(this, xvVoiceNotice::reset, -1, nullptr, 0, 0.0f);
    xvDSP::setStreamInfo(info);
    fs = streamRate(streamInfo);
    declickFactor = declickDecay(fs);
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, value(i));
    J5VoiceUser::setVoiceLimit(voiceLimit);
    voiceConfigChanged = 0;
    voiceCost = desiredVoiceCost;
    lastNoteFrequency = 0.0f;
    heldNotes.clear();
    for (auto& l : lfos)
    {
        l.phase = l.lastPhaseParameter = 0.0f;
        l.delay = 0;
        l.fade = l.fadeTarget = l.fadeStep = 0.0f;
        l.fadeSteps = 0;
    }
    for (auto& r : ramps)
        r = Vi6Ramp{0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f};
    e0 = fs / 44100.0f;
    e1 = 1.0f / e0;
    e2 = 4.0f / (e0 + 1.0f) - 2.0f * e1;
    controlTick();
    clearSlots();
    return true;
}

void VI6::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    VESKVoiceManagedDSP::tempoChanged(mask, positionChange);
    for (auto& s : effectSlots)
    {
        SlotUse use(s);
        if (xvDSP* e = use.effect())
            e->tempoChanged(mask, positionChange);
    }
}

void VI6::idle()
{
    // Switches set off the owner thread change their rows' value types here.
    syncRowTypes();
    if (requestedSampleIndex != loadedSampleIndex)
        loadSampleLayer();
    for (int s = 0; s < slotCount; ++s)
        if (effectSlots[s].requestedType != effectSlots[s].currentType)
            buildSlotEffect(s);
    VESKVoiceManagedDSP::idle();
}

// Voice pool ----

void VI6::fadeOutVoice(J5Voice* voice) noexcept
{
    if (!voice)
        return;
    voice->startStamp = -1;
    voice->state = 0;
    asVoice(voice)->fadeOut(static_cast<std::int32_t>(fs * 0.001f * 10.0f));
}

void VI6::releaseAllVoices() noexcept
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        reportVoiceEnded(v);
    J5VoiceUser::releaseAllVoices();
}

void VI6::killUnstampedVoice(J5Voice* voice, float*) noexcept { fadeOutVoice(voice); }

void VI6::stealVoice(J5Voice* voice, float*) noexcept { fadeOutVoice(voice); }

void VI6::removeVoice(J5Voice* voice, float* outputSum) noexcept
{
    if (voice && voice->cost != 0 && observer && owns(voice))
    {
        observer->notify(this, xvVoiceNotice::ended, 0, &voice->cost, 4, 0.0f);
        voice->cost = 0;
    }
    J5VoiceUser::removeVoice(voice, outputSum);
}
} // namespace Olvex::J5M::VI6
