#include "PhysicalModel.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/Sample.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/xvParameterType.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent stringPercentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterInfo stringModelTable[] = {
    {"Formant", "Formant", &stringPercentType, "e.g. Body size", 0, 0, 0.5f, 0},
    {"Damping", "Damping", &stringPercentType, "e.g. String thickness", 1, 0, 0.95f, 0},
    {"Inharmonic", "Inharmonic", &stringPercentType, "Harmonic stretch amount", 2, 0, 0.0f, 0},
    {"Content", nullptr, nullptr, nullptr, 3, xvParameterGroup::text, 0.0f, 0},
};
constexpr float stringSilentAmp = 0.000001f;
constexpr float stringHeldDecay = 0.99999f;
constexpr float stringReleaseDecay = 0.999f;
constexpr float stringStealDecay = 0.99f;
constexpr float stringNoiseScale = 4.656612873e-10f; // 2^-31
constexpr float stringPi = 3.14159265358979f;
/** The all-pass stays stable (|c| < 1) however far "Inharmonic" pushes its delay. */
constexpr float stringMaxAllPass = 0.9999f;
} // namespace

PhysicalModel::PhysicalModel(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    initParameters(stringModelTable, 3, 4);
    applyRate();
    for (std::int64_t i = 0; i < 3; ++i)
        setParameter(i, getParameter(i));
    if (J5PatchHost* host = J5PatchHost::get(parentNode))
        attach(host);
}

PhysicalModel::~PhysicalModel()
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        returnVoiceBuffer(v);
    releaseAllVoices();
    if (SampleMap* item = content.exchange(nullptr))
        item->release();
    for (int i = 0; i < retireSlots; ++i)
    {
        if (SampleMap* item = retired[i].exchange(nullptr))
            item->release();
        if (SampleMap* item = handedBack[i].exchange(nullptr))
            item->release();
    }
}

// Content ----

bool PhysicalModel::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key != contentKey)
        return false;
    std::string path;
    if (data && size != 0)
    {
        const char* text = static_cast<const char*>(data);
        path.assign(text, size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text));
    }
    dropHandedBack();
    int slot = -1;
    for (int i = 0; i < retireSlots && slot < 0; ++i)
        if (!retired[i].load(std::memory_order_acquire) && !handedBack[i].load(std::memory_order_acquire))
            slot = i;
    if (slot < 0 && content.load(std::memory_order_acquire))
        return false; // every retire slot waits for a voice: the current content stays

    SampleMap* map = nullptr;
    if (!path.empty())
    {
        J5PatchHost* host = J5PatchHost::get(parent);
        ContentCache* cache = host ? host->getContentCache() : nullptr;
        J5ContentItem* item = cache ? cache->load(path.c_str(), true, false) : nullptr;
        map = dynamic_cast<SampleMap*>(item);
        if (!map)
        {
            if (item)
                item->release(); // a plain file is no excitation set
            return false;
        }
    }
    if (SampleMap* old = content.exchange(map, std::memory_order_acq_rel))
        retired[slot].store(old, std::memory_order_release);
    return true;
}

const void* PhysicalModel::getData(std::int32_t key, std::int64_t* outSize)
{
    const SampleMap* map = content.load(std::memory_order_acquire);
    if (key == contentKey && map && map->getPath())
    {
        if (outSize)
            *outSize = static_cast<std::int64_t>(std::strlen(map->getPath())) + 1;
        return map->getPath();
    }
    if (outSize)
        *outSize = 0;
    return nullptr;
}

int PhysicalModel::retiredCount() const noexcept
{
    int n = 0;
    for (int i = 0; i < retireSlots; ++i)
        n += retired[i].load(std::memory_order_acquire) ? 1 : 0;
    return n;
}

void PhysicalModel::handBackOneRetired() noexcept
{
    for (int i = 0; i < retireSlots; ++i)
    {
        SampleMap* item = retired[i].load(std::memory_order_acquire);
        if (!item || handedBack[i].load(std::memory_order_acquire))
            continue;
        bool playing = false;
        for (J5Voice* v = voices; v && !playing; v = v->nextOfUser)
            playing = static_cast<StringVoice*>(v)->source == item;
        if (playing)
            continue;
        handedBack[i].store(item, std::memory_order_release);
        retired[i].store(nullptr, std::memory_order_release);
        return; // one per block
    }
}

void PhysicalModel::dropHandedBack() noexcept
{
    for (auto& slot : handedBack)
        if (SampleMap* item = slot.exchange(nullptr, std::memory_order_acq_rel))
            item->release();
}

void PhysicalModel::idle()
{
    bufferCache.refill();
    dropHandedBack();
    xvDSP::idle();
}

// Set-up and parameters ----

bool PhysicalModel::setStreamInfo(xvStreamInfo* info)
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        returnVoiceBuffer(v);
    freeAllVoices();
    xvDSP::setStreamInfo(info);
    const float rate = streamRate(streamInfo);
    bufferCache.configure(static_cast<std::int32_t>(bufferSeconds * rate), readyBuffers);
    recipRate = 1.0f / rate;
    applyRate();
    for (std::int64_t i = 0; i < totalCount; ++i)
        setParameter(i, getParameter(i));
    return true;
}

namespace
{
/** The one-pole coefficient whose loss per pass, at low frequencies in Hz, is that of d at the
    rate timeScale times this one: the pole p = 1 - d keeps p / (1 - p)^2 / timeScale^2. */
float scaledDamping(float d, float timeScale) noexcept
{
    const double p = 1.0 - static_cast<double>(d);
    const double k = p / ((1.0 - p) * (1.0 - p)) / (static_cast<double>(timeScale) * timeScale);
    if (!(k > 1e-12) || !std::isfinite(k))
        return d;
    const double q = ((2.0 * k + 1.0) - std::sqrt(4.0 * k + 1.0)) / (2.0 * k);
    return static_cast<float>(1.0 - q);
}
} // namespace

void PhysicalModel::applyRate() noexcept
{
    // The decays and the loop's one-pole are per frame at 44.1-48 kHz; at other rates they are
    // scaled to the nearer of those, so the string's times, tone and level stay.
    const float rate = streamRate(streamInfo);
    timeScale = rate < 44100.0f ? 44100.0f / rate : rate > 48000.0f ? 48000.0f / rate : 1.0f;
    heldDecay = timeScale == 1.0f ? stringHeldDecay : std::pow(stringHeldDecay, timeScale);
    releaseDecay = timeScale == 1.0f ? stringReleaseDecay : std::pow(stringReleaseDecay, timeScale);
    stealDecay = timeScale == 1.0f ? stringStealDecay : std::pow(stringStealDecay, timeScale);
}

void PhysicalModel::setParameter(std::int64_t index, float normalised) noexcept
{
    xvDSP::setParameter(index, normalised);
    if (!isValidIndex(index))
        return;
    const float v = getParameter(index);
    switch (index)
    {
    case 0:
        transpose = 48.0f * v - 24.0f;
        break;
    case 1:
        damping = 0.9f * v + 0.1f;
        loopDamping = timeScale == 1.0f ? damping : scaledDamping(damping, timeScale);
        break;
    case 2:
        stretch = 0.5f * v;
        break;
    default:
        break;
    }
    ++paramRevision;
}

// Events ----

int PhysicalModel::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    switch (event->type())
    {
    case 0x10:
    case 0x90:
        if (event->data2 > 0)
            noteOn(*event);
        else
            releaseKey(event->data1, releaseDecay);
        return 1;
    case 0x20: // the library's own note stop releases like 0x80
        releaseKey(event->data1, releaseDecay);
        return 1;
    case 0x80:
        releaseKey(event->data1, event->data2 == 128 ? stealDecay : releaseDecay);
        return 1;
    default:
        return 0;
    }
}

void PhysicalModel::noteOn(const xvEvent& e) noexcept
{
    SampleMap* map = content.load(std::memory_order_acquire);
    if (!map)
        return; // accepted, silent
    const int key = e.data1 & 0x7F;
    const int velocity = e.data2 & 0x7F;
    SampleZone* zone = map->findZone(key, velocity);
    if (!zone || !zone->item)
        return; // no region: the note stays silent
    StringVoice* v = allocateVoiceAs<StringVoice>();
    if (!v)
        return;
    v->engine = this;
    v->source = map;
    v->note = key;
    v->state = 1;
    v->seenRevision = paramRevision - 1;
    v->exciter.start(zone->item, zone->tune + transpose, recipRate);
    const float n = static_cast<float>(key) + static_cast<float>(e.intAt(8)) + e.floatAt(12);
    v->freqNorm = frequencyOfNote(n) * recipRate;
    if (!std::isfinite(v->freqNorm) || v->freqNorm <= 0.0f)
        v->freqNorm = 440.0f * recipRate;
    v->freqNorm = std::fmin(v->freqNorm, 0.45f); // keeps a period of at least two frames
    v->buffer = nullptr;
    v->writeIndex = v->readIndex = 0;
    v->feedback = 0.0f;
    v->apCoefficient = v->apPrevIn = v->apPrevOut = 0.0f;
    v->lpState = 0.0f;
    v->dcPole = v->dcPrevIn = v->dcPrevOut = 0.0f;
    v->noiseState = 0x9E3779B9u * ++noteCounter | 1u;
    const float vel = static_cast<float>(velocity);
    v->amp = (vel * vel + 127.0f) * zone->gain * 0.00002f;
    if (!std::isfinite(v->amp))
        v->amp = 0.0f;
    v->ampDecay = heldDecay;
}

void PhysicalModel::releaseKey(int key, float decay) noexcept
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        if (v->note == key && v->state == 1)
        {
            v->state = 0;
            static_cast<StringVoice*>(v)->ampDecay = decay;
        }
}

void PhysicalModel::returnVoiceBuffer(J5Voice* voice) noexcept
{
    if (!voice || !owns(voice))
        return;
    auto* v = static_cast<StringVoice*>(voice);
    if (v->buffer)
    {
        bufferCache.release(v->buffer);
        v->buffer = nullptr;
    }
}

void PhysicalModel::releaseForSteal(J5Voice* voice) noexcept
{
    if (!voice || !owns(voice))
        return;
    voice->state = 0;
    static_cast<StringVoice*>(voice)->ampDecay = stealDecay;
}

void PhysicalModel::removeVoice(J5Voice* voice, float* outputSum) noexcept
{
    returnVoiceBuffer(voice);
    J5VoiceUser::removeVoice(voice, outputSum);
}

void PhysicalModel::stealVoice(J5Voice* voice, float*) noexcept { releaseForSteal(voice); }

// Rendering ----

void PhysicalModel::retune(StringVoice& v) noexcept
{
    v.seenRevision = paramRevision;
    const std::int32_t length = v.buffer->size;
    const float period = 1.0f / v.freqNorm;
    const float delay = period - (1.0f / loopDamping - 1.0f); // the one-pole delays by 1/d - 1
    // A first-order all-pass delays at most half a period at the fundamental before it turns
    // unstable (|c| >= 1): its share stops two frames short of that.
    const float share = std::fmax(0.0f, std::fmin(std::floor(stretch * period), std::floor(period * 0.5f - 2.0f)));
    const int n = std::max(1, static_cast<int>(delay - 0.5f - share));
    v.lpCoefficient = loopDamping;
    // A period longer than the buffer wraps modulo its length.
    v.readIndex = static_cast<std::int32_t>(((static_cast<std::int64_t>(v.writeIndex) - n) % length + length) % length);
    const float fr = delay - static_cast<float>(n);
    const float w = stringPi * v.freqNorm;
    const float a = std::tan(w * fr - w);
    float c = -a / (std::cos(2.0f * w) * a + std::sin(2.0f * w));
    if (!std::isfinite(c))
        c = 0.0f;
    v.apCoefficient = std::fmax(-stringMaxAllPass, std::fmin(stringMaxAllPass, c));

    // The loop sums what it is fed every L samples, L its delay at DC (the line, the all-pass's
    // (1 - c) / (1 + c) and the one-pole's 1/d - 1), so DC fed in would grow without bound. The
    // high-pass (1 + p) / 2 (1 - z^-1) / (1 - p z^-1) ahead of it gives, with the loop, a gain of
    // (1 + p) / (2 (1 - p) L) at DC: p = (2L - 1) / (2L + 1) makes it exactly 1, and nothing
    // below the note gains more. Its corner, about the note / 2 pi, leaves the note's own
    // excitation within 0.1 dB.
    const std::int32_t line = n % length == 0 ? length : n % length;
    const float loop = static_cast<float>(line) + (1.0f - v.apCoefficient) / (1.0f + v.apCoefficient) + (1.0f / loopDamping - 1.0f);
    v.dcPole = (2.0f * loop - 1.0f) / (2.0f * loop + 1.0f);
}

bool PhysicalModel::renderVoice(StringVoice& v, float* left, float* right, std::int64_t frames) noexcept
{
    if (!v.buffer)
    {
        v.buffer = bufferCache.acquire();
        if (!v.buffer || v.buffer->size <= 0)
        {
            if (v.buffer)
                bufferCache.release(v.buffer);
            v.buffer = nullptr;
            return true; // none ready: silent this block, still alive
        }
        std::memset(v.buffer->buffer.get(), 0, sizeof(float) * static_cast<std::size_t>(v.buffer->size));
        v.seenRevision = paramRevision - 1;
    }
    if (v.seenRevision != paramRevision)
        retune(v);

    float* line = v.buffer->buffer.get();
    const std::int32_t length = v.buffer->size;
    std::int32_t readIndex = v.readIndex, writeIndex = v.writeIndex;
    float feedback = v.feedback, apIn = v.apPrevIn, apOut = v.apPrevOut, s = v.lpState;
    float dcIn = v.dcPrevIn, dcOut = v.dcPrevOut;
    const float c = v.apCoefficient, d = v.lpCoefficient;
    const float dcPole = v.dcPole, dcGain = 0.5f * (1.0f + v.dcPole);
    float amp = v.amp;
    const float decay = v.ampDecay;
    std::uint32_t noise = v.noiseState;
    float out = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        float l = 0.0f, r = 0.0f;
        v.exciter.next(&l, &r);
        noise = noise * 1664525u + 1013904223u;
        const float e = l * (2.0f + stringNoiseScale * static_cast<float>(noise >> 1));
        dcOut = dcGain * (e - dcIn) + dcPole * dcOut;
        dcIn = e;
        const float x = dcOut + feedback * line[readIndex];
        if (++readIndex >= length)
        {
            readIndex = 0;
            feedback = 1.0f;
        }
        const float a = c * (x - apOut) + apIn;
        apOut = a;
        apIn = x;
        s += (a - s) * d;
        line[writeIndex] = s;
        if (++writeIndex >= length)
            writeIndex = 0;
        out = (r * amp + s) * amp;
        left[i] += out;
        right[i] += out;
        amp *= decay;
    }
    v.readIndex = readIndex;
    v.writeIndex = writeIndex;
    v.feedback = feedback;
    v.apPrevIn = apIn;
    v.apPrevOut = apOut;
    v.lpState = s;
    v.dcPrevIn = dcIn;
    v.dcPrevOut = std::fabs(dcOut) < 1e-20f ? 0.0f : dcOut; // its decay after the excitation ends stops short of denormals
    v.noiseState = noise;
    v.amp = amp;
    v.lastOutputLeft = v.lastOutputRight = out;
    v.stealLevel = v.priority + amp + (v.state == 1 ? 1.0f : 0.0f);
    if (!std::isfinite(s))
        return false; // a loop that ran away ends rather than sounding
    return !(v.state != 1 && amp <= stringSilentAmp);
}

void PhysicalModel::process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    handBackOneRetired();
    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    for (J5Voice** link = &voices; *link;)
    {
        auto* v = static_cast<StringVoice*>(*link);
        if (renderVoice(*v, left, right, frames))
        {
            link = &v->nextOfUser;
            continue;
        }
        returnVoiceBuffer(v);
        *link = v->nextOfUser;
        v->nextOfUser = nullptr;
        returnVoice(v);
    }
}
} // namespace Olvex::J5M
