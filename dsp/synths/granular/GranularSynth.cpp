#include "dsp/synths/granular/GranularSynth.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/UnitInterval.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Olvex::J5M::Granular
{
namespace
{
// Set while this thread renders the engine: a wait for readers from here would never end.
thread_local int renderDepth = 0;

void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

struct ReaderScope
{
    ReaderScope(std::atomic<std::int64_t>& a, std::atomic<std::int64_t>& b) noexcept : first(a), second(b)
    {
        first.fetch_add(1, std::memory_order_seq_cst);
        second.fetch_add(1, std::memory_order_seq_cst);
        ++renderDepth;
    }
    ~ReaderScope()
    {
        --renderDepth;
        first.fetch_sub(1, std::memory_order_seq_cst);
        second.fetch_sub(1, std::memory_order_seq_cst);
    }
    std::atomic<std::int64_t>& first;
    std::atomic<std::int64_t>& second;
};


// Up to a terminator, when the sender counted one.
std::string textOf(const void* data, std::int64_t size)
{
    const auto* chars = static_cast<const char*>(data);
    return std::string(chars, strnlen(chars, static_cast<std::size_t>(size)));
}
} // namespace

GranularSynth::GranularSynth(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : J5VeskSynth<64ul, 0ul>(parentNode, info, granularVoiceCost)
{
    buildParameterTable(table);
    for (int i = 0; i < 64; ++i)
    {
        voices[i].engine = this;
        voices[i].player.voice = &voices[i];
        embeddedPool.voices[i] = &voices[i];
    }
    voiceSerial = 0;
    sameNoteMode = 1;
    // Silent until the first idle builds the real window.
    windowTable.store(new float[windowSize](), std::memory_order_release);
    initParameters(table.rows, parameterCount, parameterCount);
    bendRatio = 1.0f;
    bendSemitones = bendRaw = 0.0f;
    patchHost = J5PatchHost::get(parentNode);
}

GranularSynth::~GranularSynth()
{
    for (Voice& v : voices)
        v.dropSample();
    if (Sample* s = currentSample.exchange(nullptr))
        s->release();
    releaseRetiredSamples(true);
    delete[] windowTable.exchange(nullptr);
}

// Keyed data ----

bool GranularSynth::isSafeSampleName(const std::string& name) noexcept
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == '\0' || c == ':')
            return false;
    return true;
}

bool GranularSynth::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == sampleKey || key == folderKey)
    {
        if (!data || size <= 0 || static_cast<const char*>(data)[0] == '\0')
            return true;
        const std::string text = textOf(data, size);
        if (key == sampleKey)
        {
            // A name is a file inside the content folder, never a path out of it.
            if (!isSafeSampleName(text))
                return false;
            // The same name loads again only when its last load found nothing.
            if (text != sampleName || !currentSample.load(std::memory_order_acquire))
            {
                sampleName = text;
                reloadPending = true;
            }
            return true;
        }
        contentFolder = text;
        ValueTypes& types = valueTypes();
        int items = 0;
        (void)types.samples.getItems(&items);
        ContentCache* cache = patchHost ? patchHost->getContentCache() : nullptr;
        if (items == 0 && cache)
        {
            const std::string path = contentFolder + "/list.txt";
            if (J5ContentItem* item = cache->load(path.c_str(), false, false))
            {
                std::string list(reinterpret_cast<const char*>(item->getData()), static_cast<std::size_t>(std::max(0, item->getSize())));
                item->release();
                list.erase(std::find(list.begin(), list.end(), '\0'), list.end());
                while (!list.empty() && std::isspace(static_cast<unsigned char>(list.back())))
                    list.pop_back();
                if (!list.empty())
                    types.samples.setItems(list.c_str(), -1);
            }
        }
        return true;
    }
    return J5VeskSynth::setData(key, data, size);
}

const void* GranularSynth::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == sampleKey)
    {
        if (outSize)
            *outSize = static_cast<std::int64_t>(sampleName.size());
        return sampleName.data();
    }
    return J5VeskSynth::getData(key, outSize);
}

// Stream and main-thread work ----

std::uint64_t GranularSynth::nextVoiceSeed() noexcept
{
    if (!streamsSeeded)
    {
        streamsSeeded = true;
        voiceSeeds.seed(static_cast<std::uint64_t>(randomUnipolar() * 8388608.0f));
    }
    return voiceSeeds.next();
}

bool GranularSynth::setStreamInfo(xvStreamInfo* info)
{
    streamsSeeded = false;
    bendRatio = 1.0f;
    bendSemitones = bendRaw = 0.0f;
    modWheel = values[rowModWheel];
    const std::size_t block = info && info->blockSize > 0 ? static_cast<std::size_t>(info->blockSize) : 512;
    envelopeBuffer.assign(block, 0.0f);
    workBuffer.assign(2 * block, 0.0f);
    if (info)
        streamCopy.copyFrom(*info);
    // During a state load the staged values are applied by the load itself.
    if (!isSnapshotActive())
        for (int i = 0; i < parameterCount; ++i)
        {
            xvDSP::setParameter(i, values[i]);
            parameterChanged(i, values[i]);
        }
    const bool ok = J5VeskSynth::setStreamInfo(info);
    for (Voice& v : voices)
        v.dropSample();
    return ok;
}

void GranularSynth::waitForReaders(const std::atomic<std::int64_t>& readers) const noexcept
{
    assert(renderDepth == 0 && "the sample and window exchanges wait for renders: never from the audio thread");
    while (readers.load(std::memory_order_seq_cst) != 0)
        cpuPause();
}

void GranularSynth::idle()
{
    if (reloadPending.exchange(false))
        loadSample();
    if (windowDirty.exchange(false))
        rebuildWindow();
    releaseRetiredSamples(false);
    J5VeskSynth::idle();
}

void GranularSynth::loadSample()
{
    ++loadCount;
    ContentCache* cache = patchHost ? patchHost->getContentCache() : nullptr;
    Sample* copy = nullptr;
    float gain = 1.0f;
    if (cache && isSafeSampleName(sampleName))
    {
        const std::string path = contentFolder + "/" + sampleName;
        if (J5ContentItem* item = cache->load(path.c_str(), true, false))
        {
            // Converted in a private copy: the cached item may be read by other nodes.
            const auto* source = item->isSample ? dynamic_cast<const Sample*>(item) : nullptr;
            if (source && source->frames > 1 && source->channels > 0 && source->getSize() > 0 &&
                (source->format == 16 || source->format == 24 || source->format == 32))
            {
                auto* bytes = new std::uint8_t[static_cast<std::size_t>(source->getSize())];
                std::memcpy(bytes, source->getData(), static_cast<std::size_t>(source->getSize()));
                copy = new Sample(path.c_str(), nullptr);
                copy->setFrames(bytes, source->getSize(), source->format, source->frames, source->channels);
                copy->sampleRate = source->sampleRate > 0.0f ? source->sampleRate : 44100.0f;
                copy->rootKey = source->rootKey;
                copy->tune = source->tune;
                copy->convertToFloat();
                const std::int64_t count = std::int64_t{copy->channels} * copy->frames;
                // The conversion keeps the item's size field; its float block holds every value.
                if (copy->format != 32)
                {
                    copy->release();
                    copy = nullptr;
                }
                else
                {
                    const auto* data = reinterpret_cast<const float*>(copy->getData());
                    float peak = 0.0f;
                    for (std::int64_t i = 0; i < count; ++i)
                        peak = std::max(peak, std::abs(data[i]));
                    if (peak > 0.0f && std::isfinite(peak))
                        gain = 1.0f / peak;
                }
            }
            item->release();
        }
    }
    normalisationGain.store(gain, std::memory_order_release);
    Sample* old = currentSample.exchange(copy, std::memory_order_acq_rel);
    waitForReaders(sampleReaders);
    sampleGain.store(values[rowSampleNormalize] > 0.5f ? gain : 1.0f, std::memory_order_relaxed);
    if (old)
        retired.push_back(old);
    releaseRetiredSamples(false);
}

void GranularSynth::releaseRetiredSamples(bool all)
{
    // A retired sample is no longer reachable through currentSample; once only the engine's
    // reference is left, no voice reads it and none can take it again.
    for (auto it = retired.begin(); it != retired.end();)
    {
        if (all || (*it)->getRefCount() <= 1)
        {
            (*it)->release();
            ++releasedSamples;
            it = retired.erase(it);
        }
        else
            ++it;
    }
}

void GranularSynth::buildWindow(float* out, float attack, float decay, float curve) noexcept
{
    const float a = 0.001f + 0.499f * attack;
    const float d = 0.001f + 0.499f * decay;
    const float p = 1.0f + 5.0f * curve;
    for (int i = 0; i < windowSize; ++i)
    {
        const float w = static_cast<float>(i) / 1023.0f;
        if (w >= a && w <= 1.0f - d)
        {
            out[i] = 1.0f;
            continue;
        }
        const float x = w > 1.0f - d ? (1.0f - w) / d : w / a;
        out[i] = x < 0.5f ? 0.5f * std::pow(2.0f * x, p) : 1.0f - 0.5f * std::pow(2.0f - 2.0f * x, p);
    }
}

void GranularSynth::rebuildWindow()
{
    auto* fresh = new float[windowSize];
    buildWindow(fresh, values[rowGrainShapeAttack], values[rowGrainShapeDecay], values[rowGrainShapeCurve]);
    float* old = windowTable.exchange(fresh, std::memory_order_acq_rel);
    waitForReaders(windowReaders);
    delete[] old;
}

// Audio ----

void GranularSynth::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    // Voices take the sample at their note start, which the template dispatches outside
    // renderVoices: the whole block counts as reading.
    const ReaderScope readers(sampleReaders, windowReaders);
    J5VeskSynth::process(in, out, frames, flags, offset);
}

bool GranularSynth::renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    const ReaderScope readers(sampleReaders, windowReaders);
    return J5VeskSynth::renderVoices(in, out, frames, offset);
}

void GranularSynth::postProcess(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    (void)flags;
    const float gain = 0.25f * values[rowOutputVolume];
    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = out[ch] + offset;
        for (std::int64_t i = 0; i < frames; ++i)
            x[i] *= gain;
    }
}

// Parameters ----

const xvParameterInfo* GranularSynth::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &table.rows[index] : nullptr;
}

void GranularSynth::setRowType(int row, const xvParameterType* type) noexcept
{
    if (table.rows[row].type == type)
        return;
    table.rows[row].type = type;
    notifyObserver(xvObserver::descriptionChanged, row, nullptr, 0);
}

float GranularSynth::lfoIncrement(int l) const noexcept
{
    const ValueTypes& t = valueTypes();
    const float speed = unitClamped(values[rowLfoBase + 1 + 5 * l]);
    const float fs = streamCopy.sampleRate > 0.0f ? streamCopy.sampleRate : 44100.0f;
    float hz;
    if (values[rowLfoSync + 18 * l] > 0.5f)
        hz = static_cast<float>(streamCopy.beatsPerSample) * fs *
             tempoDivisionEntries[std::clamp(t.tempoDivisions.normalisedToIndex(speed), 0, 17)];
    else
        hz = t.lfoSpeed.normalisedToValue(speed);
    return 2.0f * std::min(0.5f, hz * 64.0f / fs);
}

LfoStart GranularSynth::lfoStart(int l) const noexcept
{
    const ValueTypes& t = valueTypes();
    const float fs = streamCopy.sampleRate > 0.0f ? streamCopy.sampleRate : 44100.0f;
    const int b = rowLfoBase + 5 * l;
    const int s = rowLfoSync + 18 * l;
    LfoStart start;
    start.shape = t.lfoShapes.normalisedToIndex(values[b]);
    start.oneShot = values[s + 1] > 0.5f;
    start.increment = lfoIncrement(l);
    start.delaySteps = static_cast<std::int32_t>(t.lfoTime.normalisedToValue(values[b + 2]) * fs / 64.0f);
    start.rampSteps = static_cast<std::int32_t>(t.lfoTime.normalisedToValue(values[b + 3]) * fs / 64.0f);
    for (int j = 0; j < 16; ++j)
        start.steps[j] = static_cast<float>(t.stepSemitones.normalisedToIndex(values[s + 2 + j])) / 48.0f + 0.5f;
    start.stepCount = static_cast<float>(t.lfoSteps.normalisedToIndex(values[b + 4]));
    return start;
}

void GranularSynth::reducePolyphony(std::int64_t limit) noexcept
{
    const auto inUse = static_cast<std::int64_t>(activePool->count);
    for (std::int64_t i = 0; i < inUse - limit; ++i)
    {
        // Only voices whose keys are up are stopped by a change of polyphony.
        J5VeskSynthVoiceBase* v = findQuietestVoice(false);
        if (!v)
            break;
        v->killing = true;
        v->kill();
    }
}

void GranularSynth::parameterChanged(std::int64_t index, float n) noexcept
{
    const ValueTypes& t = valueTypes();
    const auto eachVoice = [&](auto&& f) {
        for (std::uint64_t i = 0; i < activePool->count; ++i)
            f(*static_cast<Voice*>(activePool->voices[i]));
    };
    if (index >= 137 && index <= 192)
    {
        const std::int64_t k = (index - 137) / 7;
        ModulationSlot& slot = slots[k];
        switch ((index - 137) % 7)
        {
        case 0:
            slot.scale = t.scales.normalisedToIndex(n);
            break;
        case 1:
            slot.source = t.sources.normalisedToIndex(n);
            break;
        case 2:
            slot.target = std::clamp(t.targets.normalisedToIndex(n), 0, modulationTargetCount - 1);
            break;
        case 3:
            slot.enabled = n > 0.5f;
            break;
        case 4:
            slot.min = n;
            break;
        case 5:
            slot.max = n;
            break;
        default:
            slot.type = t.sourceTypes.normalisedToIndex(n);
            break;
        }
        return;
    }
    for (int l = 0; l < 2; ++l)
    {
        if (index == rowLfoBase + 5 * l)
        {
            const int shape = t.lfoShapes.normalisedToIndex(n);
            eachVoice([&](Voice& v) {
                VoiceLfo& lfo = v.lfos[l];
                const bool toRandom = shape != lfo.shape && (shape == VoiceLfo::rnd1 || shape == VoiceLfo::rnd2);
                lfo.shape = shape;
                if (toRandom)
                    lfo.drawRandom();
            });
            return;
        }
        if (index == rowLfoBase + 1 + 5 * l)
        {
            const float inc = lfoIncrement(l);
            eachVoice([&](Voice& v) { v.lfos[l].increment = inc; });
            return;
        }
        if (index == rowLfoBase + 4 + 5 * l)
        {
            const auto steps = static_cast<float>(t.lfoSteps.normalisedToIndex(n));
            eachVoice([&](Voice& v) { v.lfos[l].stepCount = steps; });
            return;
        }
        if (index == rowLfoSync + 18 * l)
        {
            setRowType(rowLfoBase + 1 + 5 * l, n > 0.5f ? static_cast<const xvParameterType*>(&t.tempoDivisions) : &t.lfoSpeed);
            const float inc = lfoIncrement(l);
            eachVoice([&](Voice& v) { v.lfos[l].increment = inc; });
            return;
        }
        if (index == rowLfoSync + 1 + 18 * l)
        {
            const bool oneShot = n > 0.5f;
            eachVoice([&](Voice& v) {
                v.lfos[l].oneShot = oneShot;
                if (!oneShot)
                    v.lfos[l].finished = false;
            });
            return;
        }
    }
    switch (index)
    {
    case rowGlideTime:
        glideTime = n * n * 0.99f + 0.01f;
        break;
    case rowGlideMode:
        glideMode = static_cast<std::int32_t>(2.0f * n + 0.5f);
        break;
    case rowPolyphony:
    {
        const int item = t.polyphony.normalisedToIndex(n);
        const std::int64_t limit = item <= 1 ? 1 : item >= 8 ? 32 : item;
        polyphony = limit;
        reducePolyphony(limit);
        monoLegato = item == 0;
        monoFallback = limit == 1;
        break;
    }
    case rowSampleFile:
    {
        int count = 0;
        const char* const* items = t.samples.getItems(&count);
        const int item = t.samples.normalisedToIndex(n);
        // Without a list item the current name stays (a name set by 'smpl' survives a reset).
        if (items && item >= 0 && item < count)
        {
            const std::string name = std::string(items[item]) + ".wav";
            if (isSafeSampleName(name) && (name != sampleName || !currentSample.load(std::memory_order_acquire)))
            {
                sampleName = name;
                reloadPending = true;
            }
        }
        break;
    }
    case rowSampleBaseNote:
        baseNote = t.baseNote.normalisedToIndex(n);
        break;
    case rowSampleTranspose:
        sampleTranspose = t.transpose.normalisedToIndex(n);
        break;
    case rowSampleFineTune:
        sampleFine = 2.0f * n - 1.0f;
        break;
    case rowSampleNormalize:
        sampleGain.store(n > 0.5f ? normalisationGain.load(std::memory_order_acquire) : 1.0f, std::memory_order_relaxed);
        break;
    case rowModWheel:
        modWheel = n;
        break;
    case rowPitchBendUp:
    case rowPitchBendDown:
        if (patchHost)
            patchHost->setPatchParameter(index == rowPitchBendUp ? 26 : 27,
                                         static_cast<float>(t.bendRange.normalisedToIndex(n)) / 24.0f);
        break;
    case rowGrainShapeAttack:
    case rowGrainShapeDecay:
    case rowGrainShapeCurve:
        windowDirty = true;
        break;
    case rowVaTranspose:
    case rowVaFineTune:
        vaRatio = std::exp2((static_cast<float>(t.transpose.normalisedToIndex(values[rowVaTranspose])) + 2.0f * values[rowVaFineTune] - 1.0f) /
                            12.0f);
        break;
    case rowGrainIntervalSync:
        setRowType(rowGrainInterval, n > 0.5f ? static_cast<const xvParameterType*>(&t.tempoDivisions) : &t.intervalTime);
        break;
    default:
        break;
    }
}

// Events ----

void GranularSynth::controllerChange(const J5MIDICC& ev) noexcept
{
    if (ev.controller == 1)
        setParameter(rowModWheel, Tolvane::unitOfSevenBits(ev.value));
}

void GranularSynth::resetAllControllers() noexcept
{
    bendRatio = 1.0f;
    bendSemitones = bendRaw = 0.0f;
    modWheel = 0.0f;
    setSustain(false);
}

void GranularSynth::keyPressure(const J5KeyPressure& ev) noexcept
{
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        auto* v = static_cast<Voice*>(activePool->voices[i]);
        if (v->noteNumber == ev.key)
            v->modulation[ModulationTargetHandler::sourceBase + 3] = Tolvane::unitOfSevenBits(ev.pressure);
    }
}

void GranularSynth::channelPressure(const J5Aftertouch& ev) noexcept
{
    for (std::uint64_t i = 0; i < activePool->count; ++i)
        static_cast<Voice*>(activePool->voices[i])->modulation[ModulationTargetHandler::sourceBase + 3] =
            Tolvane::unitOfSevenBits(ev.pressure);
}

void GranularSynth::pitchBend(const J5Pitch& ev) noexcept
{
    const float b = ev.position;
    const float range = b > 0.0f ? ev.rangeUp : ev.rangeDown;
    bendSemitones = range * b + ev.offset;
    bendRatio = ratioOfSemitones(bendSemitones);
    bendRaw = b;
}
} // namespace Olvex::J5M::Granular
