#include "DrumSynth.h"

#include "dsp/blocks/content/J5ContentItem.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/synths/patch/J5PatchHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
/** The synth whose kit this thread is building (loadKit): its parameter conversions go to the
    aside sound, while the audio thread keeps converting into the live one. */
thread_local DrumSynth* kitBuilder = nullptr;

constexpr int pitchRows[] = {22, 233, 259, 47, 112};
} // namespace

void drumSetKitBuilder(DrumSynth* synth) noexcept { kitBuilder = synth; }

DrumContent::~DrumContent()
{
    for (J5ContentItem* item : items)
        if (item)
            item->release();
}

// Construction ----

DrumSynth::DrumSynth(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : VESKVoiceManagedDSP(parentNode, info), live(std::make_unique<DrumSound>()), background(std::make_unique<Voice>())
{
    liveShared.store(live.get(), std::memory_order_release);
    const xvParameterInfo* table = drumSynthTable();
    rowModel = table[0];
    rowModel.type = drumKitList(0);
    rowMetalFreq = table[47];
    rowMetal2Freq = table[112];
    emptyRow = {"", "", nullptr, "", 0, 0, 0.0f, 3};
    static const xvParameterTypeFloat emptyType("", "", 0.0f, 0.0f);
    emptyRow.type = &emptyType;
    initParameters(table, exposedCount, parameterCount);
    // Start values come through getParameterInfo: the macros start at the empty row's 0.
    for (int i = 8; i < 16; ++i)
        values[i] = 0.0f;
    if (J5PatchHost* host = J5PatchHost::get(parentNode))
        attach(host);
    setVoiceLimit(2);
    declickFactor = 0.9f;
    if (info)
        inverseSampleRate = info->sampleRate > 0.0f ? 1.0f / info->sampleRate : inverseSampleRate;
    convertStoredValues(*live);
}

DrumSynth::~DrumSynth()
{
    if (backgroundBusy && backgroundBusy->cost != 0 && observer)
        observer->notify(this, 6, 0, &backgroundBusy->cost, 4, 0.0f);
    backgroundBusy = nullptr;
    while (J5Voice* v = voices)
        killVoice(v, nullptr);
    delete pendingSound.exchange(nullptr);
    delete retiredSound.exchange(nullptr);
    delete pendingContent.exchange(nullptr);
    delete retiredContent.exchange(nullptr);
    delete liveContent;
    liveContent = nullptr;
}

double DrumSynth::sampleRate() const noexcept
{
    return inverseSampleRate > 0.0f ? 1.0 / static_cast<double>(inverseSampleRate) : 44100.0;
}

DrumSound& DrumSynth::target() noexcept { return kitBuilder == this && building ? *building : *live; }

const DrumSound& DrumSynth::sound() const noexcept
{
    const DrumSound* p = pendingSound.load(std::memory_order_acquire);
    return p ? *p : *liveShared.load(std::memory_order_acquire);
}

bool DrumSynth::isContentReady() const noexcept
{
    const DrumContent* p = pendingContent.load(std::memory_order_acquire);
    const DrumContent* c = p ? p : liveContent;
    return c && c->ready;
}

int DrumSynth::retiredObjects() const noexcept
{
    return (retiredSound.load() ? 1 : 0) + (retiredContent.load() ? 1 : 0) + (pendingSound.load() ? 1 : 0) +
           (pendingContent.load() ? 1 : 0);
}

void DrumSynth::adoptPending() noexcept
{
    if (pendingSound.load(std::memory_order_acquire) && !retiredSound.load(std::memory_order_acquire))
        if (DrumSound* next = pendingSound.exchange(nullptr, std::memory_order_acq_rel))
        {
            // Values set here while the kit was built aside are in the value array: the new
            // sound converts them all again, so none is lost.
            convertStoredValues(*next);
            DrumSound* old = live.release();
            live.reset(next);
            // The main thread may read the shared sound until it sees the new one, so the old
            // one is handed to idle only after the new one is published.
            liveShared.store(next, std::memory_order_release);
            retiredSound.store(old, std::memory_order_release);
        }
    // New content is taken only while no hit reads the old one.
    if (!voices && !backgroundBusy && pendingContent.load(std::memory_order_acquire) &&
        !retiredContent.load(std::memory_order_acquire))
        if (DrumContent* next = pendingContent.exchange(nullptr, std::memory_order_acq_rel))
        {
            retiredContent.store(liveContent, std::memory_order_release);
            liveContent = next;
        }
}

// Parameters ----

void DrumSynth::convertStoredValues(DrumSound& s) noexcept
{
    float v[parameterCount];
    for (int i = 0; i < parameterCount; ++i)
        v[i] = storedValue(i);
    for (int i = 1; i < parameterCount; ++i)
    {
        if (i < 8)
            applyGlobal(s, i, v[i]);
        else if (i > 16)
        {
            const int* onRow = std::find(std::begin(drumLayerOnRow), std::end(drumLayerOnRow), i);
            if (onRow != std::end(drumLayerOnRow))
                s.on[onRow - std::begin(drumLayerOnRow)] = v[i] > 0.5f;
            else
                convertDrumLayerParameter(s, i, v, sampleRate());
        }
    }
    s.velocity2Target = drumSynthTable()[4].type->normalisedToIndex(v[4]);
    updateVoiceCostOf(s);
}

void DrumSynth::applyGlobal(DrumSound& s, int index, float value) noexcept
{
    switch (index)
    {
    case 1: s.volumeGain = value * value * 0.9f; break;
    case 2: s.velocitySensitivity = value; break;
    case 3: s.velocity2Amount = (value - 0.5f) * 2.0f; break;
    case 5: s.oneShot = value > 0.5f; break;
    case 6:
        s.glideOff = value < 0.001f;
        s.glideCoefficient = static_cast<float>(
            1.0 - std::exp(-std::exp(8.15999984741211 - 0.8 * 9.21 * value) * static_cast<double>(inverseSampleRate)));
        break;
    case 7: s.chromatic = value > 0.5f; break;
    default: break;
    }
}

void DrumSynth::setParameter(std::int64_t index64, float value) noexcept
{
    if (index64 < 0 || index64 >= parameterCount)
        return;
    const int index = static_cast<int>(index64);
    DrumSound& s = target();
    if (index < 16)
    {
        storeValue(index, value); // the base's store, made atomic; then its notice
        if (observer)
            observer->notify(this, xvObserver::parameterSet, index, nullptr, 0, value);
        parametersChanged = 1;
        switch (index)
        {
        case 0:
        {
            const int i = rowModel.type->normalisedToIndex(value);
            if (instrumentChanging || (i != currentModel && (reloadAlways || !restoringState)))
            {
                currentModel = i;
                kitLoadPending = 1;
                if (observer)
                    observer->notify(this, 3, -1, nullptr, 0, 0.0f);
            }
            break;
        }
        case 4:
        {
            const int t = drumSynthTable()[4].type->normalisedToIndex(value);
            if (t != s.velocity2Target)
            {
                for (int k = 0; k < 8; ++k)
                    applyMacro(k, storedValue(8 + k));
                s.velocity2Target = t;
            }
            break;
        }
        default:
            if (index >= 8)
                applyMacro(index - 8, value);
            else
                applyGlobal(s, index, value);
            break;
        }
    }
    else
    {
        storeValue(index, value);
        parametersChanged = 1;
        if (index == 16)
        {
            const int i = drumInstrumentList()->normalisedToIndex(value);
            rowModel.type = drumKitList(i);
            if (i == currentInstrument && !restoringState)
                infosChanged = 1;
            else
            {
                currentInstrument = i;
                instrumentChanging = 1;
                setParameter(0, restoringState ? storedValue(0) : 0.0f);
                instrumentChanging = 0;
                if (observer)
                    observer->notify(this, 3, -1, nullptr, 0, 0.0f);
                infosChanged = 1;
            }
        }
        else
        {
            const int* onRow = std::find(std::begin(drumLayerOnRow), std::end(drumLayerOnRow), index);
            if (onRow != std::end(drumLayerOnRow))
            {
                s.on[onRow - std::begin(drumLayerOnRow)] = value > 0.5f;
                updateVoiceCostOf(s);
            }
            else
            {
                if (index == 48 || index == 113)
                {
                    xvParameterInfo& row = index == 48 ? rowMetalFreq : rowMetal2Freq;
                    row.type = drumMetalFrequencyType(value > 0.5f);
                }
                convertDrumLayerParameter(s, index, values.get(), sampleRate());
                // The metal cost estimate follows its settings.
                if ((index > 45 && index < 80) || (index > 110 && index < 145))
                    updateVoiceCostOf(s);
            }
        }
    }
    if (index == s.pitchParameter && index > 0)
        updatePitchDisplay();
}

float DrumSynth::macroCurve(int curve, float m, float M, float x) noexcept
{
    switch (curve)
    {
    case 0: return m + x * (M - m);
    case 1: return x <= 0.5f ? m + 2.0f * x * (M - m) : M;
    case 2: return x < 0.5f ? m : m + 2.0f * (x - 0.5f) * (M - m);
    case 3: return m + (1.0f - (1.0f - x) * (1.0f - x)) * (M - m);
    default: return 0.0f;
    }
}

void DrumSynth::applyMacro(int macro, float x) noexcept
{
    if (macro < 0 || macro >= 8)
        return;
    DrumSound& s = target();
    const DrumMacroSlot& slot = s.macros[macro];
    for (int i = 0; i < slot.count; ++i)
    {
        const int t = slot.target[i];
        if (t < 17 || t >= parameterCount)
            continue; // only layer rows: a macro never drives the controls or itself
        setParameter(t, macroCurve(slot.curve[i], slot.minimum[i], slot.maximum[i], x));
        if (t == 257)
            s.kick9InfiniteHold = x > 0.995f;
    }
    infosChanged = 1;
}

void DrumSynth::addMacroTarget(int macro, int targetIndex, float minimum, float maximum, int curve, const char* name,
                               bool keepValue, float defaultValue) noexcept
{
    if (macro < 0 || macro >= 8)
        return;
    DrumMacroSlot& slot = target().macros[macro];
    // Targets outside the layer rows would re-enter the macros or reload the kit: skipped.
    if (slot.count < DrumMacroSlot::maxTargets && targetIndex >= 17 && targetIndex < parameterCount)
    {
        const int i = slot.count++;
        slot.target[i] = targetIndex;
        slot.minimum[i] = minimum;
        slot.maximum[i] = maximum;
        slot.curve[i] = curve;
        if (i == 0)
            std::snprintf(slot.name, sizeof(slot.name), "%s", name ? name : "");
        setParameter(8 + macro, keepValue ? storedValue(8 + macro) : defaultValue);
    }
    if (observer)
        observer->notify(this, 3, -1, nullptr, 0, 0.0f);
}

void DrumSynth::updateVoiceCost() noexcept { updateVoiceCostOf(target()); }

void DrumSynth::updateVoiceCostOf(DrumSound& s) noexcept
{
    float sum = 0.0f;
    using L = decltype(DrumLayer::K);
    (void)sizeof(L);
    if (s.on[DrumLayer::K])
        sum += 58.333332f;
    if (s.on[DrumLayer::MK9])
        sum += 58.333332f;
    if (s.on[DrumLayer::MKt])
        sum += DrumMetalModel::costEstimate(s.metal[0]);
    if (s.on[DrumLayer::MKt2])
        sum += DrumMetalModel::costEstimate(s.metal[1]);
    for (int l : {DrumLayer::MGn, DrumLayer::MGn2, DrumLayer::MSm1, DrumLayer::MSm2, DrumLayer::MSm3})
        if (s.on[l])
            sum += 70.833336f;
    if (s.on[DrumLayer::MRm])
        sum += 75.0f;
    s.voiceCost = std::max(1, static_cast<int>(sum + 0.5f));
    if (kitBuilder != this) // a kit built aside brings its cost along when it is taken over
        voiceCost = s.voiceCost;
}

void DrumSynth::updatePitchDisplay() noexcept
{
    pitchText[0] = 0;
    const int p = target().pitchParameter;
    if (p > 0 && p < parameterCount)
    {
        const xvParameterInfo* row = getParameterInfo(p);
        if (std::find(std::begin(pitchRows), std::end(pitchRows), p) != std::end(pitchRows))
        {
            static const char* const names[12] = {"A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab"};
            const float f = row->type->normalisedToValue(storedValue(p));
            if (f > 0.0f)
            {
                const float s = std::log(f / 6.875f) / 0.057762265f;
                const int n = static_cast<int>(s + 0.5f);
                float c = 100.0f * std::fmod(s, 1.0f);
                if (c > 50.0f)
                    c -= 100.0f;
                const char* name = names[((n % 12) + 12) % 12];
                const int cents = static_cast<int>(std::fabs(c) + 0.5f);
                if (std::fabs(c) < 1.0f)
                    std::snprintf(pitchText, sizeof(pitchText), "%.0fHz (%s)", f, name);
                else
                    std::snprintf(pitchText, sizeof(pitchText), c > 0.0f ? "%.0fHz (%s+%d)" : "%.0fHz (%s-%d)", f, name,
                                  cents);
            }
        }
        else if (row && row->type)
        {
            char value[64] = {}, unit[32] = {};
            row->type->getValueText(value, sizeof(value), storedValue(p));
            row->type->getUnitText(unit, sizeof(unit), storedValue(p));
            std::snprintf(pitchText, sizeof(pitchText), "%s %s", value, unit);
        }
    }
    pitchTextChanged = 1;
}

const xvParameterInfo* DrumSynth::getParameterInfo(std::int64_t index) const noexcept
{
    if (index < 0 || index >= parameterCount)
        return nullptr;
    if (index >= 8 && index < 16 && sound().macros[index - 8].count == 0)
        return &emptyRow;
    if (index == 0)
        return &rowModel;
    if (index == 47)
        return &rowMetalFreq;
    if (index == 112)
        return &rowMetal2Freq;
    return &drumSynthTable()[index];
}

bool DrumSynth::isTempoSyncable(std::int64_t index) const noexcept
{
    return index == 0 || index == 2 || index == 3 || index == 4 || (index >= 8 && index <= 15);
}

// Keyed data ----

bool DrumSynth::setData(std::int32_t key, const void* data, std::int64_t size)
{
    switch (key)
    {
    case contentFolderKey:
    {
        if (!data || size <= 0)
            return false;
        const char* text = static_cast<const char*>(data);
        const std::size_t length = strnlen(text, static_cast<std::size_t>(size));
        if (length == 0 || length > static_cast<std::size_t>(maxFolderLength))
            return false; // the noise folder would not fit its buffer
        std::memcpy(contentFolder, text, length);
        contentFolder[length] = 0;
        std::memcpy(noiseFolder, contentFolder, length);
        std::memcpy(noiseFolder + length, "/Noises/", 9);
        loadContent();
        return false;
    }
    case restoringStateKey: restoringState = 1; return false;
    case reloadAlwaysKey: reloadAlways = 1; return true;
    default:
        return key == fourCC("chna") || key == fourCC("chnk");
    }
}

const void* DrumSynth::getData(std::int32_t key, std::int64_t* outSize)
{
    auto answer = [&](const void* p, std::int64_t n) {
        if (outSize)
            *outSize = n;
        return p;
    };
    if (key == infosChangedKey)
    {
        infosReported = infosChanged;
        infosChanged = 0;
        return answer(&infosReported, 1);
    }
    if (key >= macroNameKey && key < macroNameKey + 8)
    {
        const char* name = sound().macros[key - macroNameKey].name;
        return answer(name, static_cast<std::int64_t>(std::strlen(name)) + 1);
    }
    if (key == pitchTextKey)
    {
        if (sound().pitchParameter <= 0)
            return answer(nullptr, 0);
        return answer(pitchText, static_cast<std::int64_t>(std::strlen(pitchText)) + 1);
    }
    if (key == fourCC("chna") || key == fourCC("chnk"))
    {
        chunkAnswer = 1089; // node-owned: nothing crosses an allocator boundary
        return answer(&chunkAnswer, 4);
    }
    return answer(nullptr, 0);
}

// Idle and stream ----

void DrumSynth::idle()
{
    delete retiredSound.exchange(nullptr, std::memory_order_acq_rel);
    delete retiredContent.exchange(nullptr, std::memory_order_acq_rel);
    if (pitchTextChanged)
    {
        pitchTextChanged = 0;
        if (observer)
            observer->notify(this, 8, pitchTextKey, nullptr, 0, 0.0f);
    }
    if (kitLoadPending)
    {
        kitLoadPending = 0;
        loadKit();
        restoringState = 0;
    }
}

bool DrumSynth::setStreamInfo(xvStreamInfo* info)
{
    clearPendingStarts();
    releaseAllVoices();
    if (observer)
        observer->notify(this, 7, -1, nullptr, 0, 0.0f);
    if (background)
        background->cost = 0;
    backgroundBusy = nullptr;
    VESKVoiceManagedDSP::setStreamInfo(info);
    const float rate = streamRate(streamInfo);
    inverseSampleRate = 1.0f / rate;
    adoptPending();
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, getParameter(i));
    const auto capacity = static_cast<std::int32_t>(10.0 * rate);
    if (capacity != cacheCapacity || !cacheLeft)
    {
        cacheLeft = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(capacity));
        cacheRight = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(capacity));
        cacheCapacity = capacity;
    }
    const std::int32_t block = streamInfo ? std::max<std::int32_t>(1, streamInfo->blockSize) : 4096;
    if (block != scratchSize || !scratch)
    {
        scratch = std::make_unique<float[]>(2 * static_cast<std::size_t>(block));
        scratchSize = block;
    }
    cacheLength = 0;
    cacheComplete = 0;
    recordingArmed = 0;
    recordingInForeground = 0;
    parametersChanged = 1;
    releaseFactor = decayOfRate(96.0626f, rate);
    tailFactor = decayOfRate(0.3f * 1096.6332f, rate);
    return true;
}
} // namespace Olvex::J5M
