#include "dsp/synths/sampler/Sampler.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/xvStreamInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterInfo contentRow = {"Content", nullptr, nullptr, nullptr, 195, xvParameterGroup::text, 0.0f, 0};

/** The largest source step per output frame the player takes (about 6 octaves up at equal
    rates): a wild pitch modulation costs bounded work per frame. */
constexpr float largestSourceStep = 64.0f;
} // namespace

Sampler::Sampler(xvDSP_Parent* parentNode, xvStreamInfo* info) : SamplerShell(parentNode, info, contentRow)
{
    if (patchHost)
        contentCache = patchHost->getContentCache();
}

Sampler::~Sampler()
{
    releaseAllVoices();
    if (SampleMap* map = currentMap.exchange(nullptr))
        map->release();
    for (std::uint32_t i = retiredRead.load(); i != retiredWrite.load(); ++i)
    {
        ContentListNode* node = retired[i % retiredCapacity];
        if (node->item)
            node->item->release();
        delete node;
    }
}

int Sampler::retiredCount() const noexcept
{
    return static_cast<int>(retiredWrite.load(std::memory_order_acquire) - retiredRead.load(std::memory_order_acquire));
}

bool Sampler::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key != contentKey)
        return J5Synth::setData(key, data, size);
    if (!data || size < 1)
        return false;
    const char* chars = static_cast<const char*>(data);
    const std::string path(chars, strnlen(chars, static_cast<std::size_t>(size)));
    if (path.empty())
        return false;
    if (path == contentPath && getCurrentMap())
        return true;
    if (!contentCache || retiredCount() >= retiredCapacity)
        return false;
    J5ContentItem* item = contentCache->load(path.c_str(), true, false);
    auto* map = dynamic_cast<SampleMap*>(item);
    if (!map)
    {
        if (item)
            item->release();
        return false;
    }
    // The node is made here so that the audio thread's hand-over allocates nothing.
    auto* node = new ContentListNode();
    contentPath = path;
    SampleMap* old = currentMap.exchange(map, std::memory_order_acq_rel);
    if (old)
    {
        node->item = old;
        const std::uint32_t w = retiredWrite.load(std::memory_order_relaxed);
        retired[w % retiredCapacity] = node;
        retiredWrite.store(w + 1, std::memory_order_release);
    }
    else
        delete node;
    return true;
}

const void* Sampler::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key != contentKey)
        return J5Synth::getData(key, outSize);
    const SampleMap* map = getCurrentMap();
    if (map && map->getPath())
    {
        if (outSize)
            *outSize = static_cast<std::int64_t>(std::strlen(map->getPath()) + 1);
        return map->getPath();
    }
    if (outSize)
        *outSize = 0;
    return nullptr;
}

void Sampler::retireOldest() noexcept
{
    const std::uint32_t r = retiredRead.load(std::memory_order_relaxed);
    if (r == retiredWrite.load(std::memory_order_acquire))
        return;
    ContentListNode* node = retired[r % retiredCapacity];
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        if (static_cast<SamplerVoice*>(v)->map == node->item)
            return;
    retired[r % retiredCapacity] = nullptr;
    retiredRead.store(r + 1, std::memory_order_release);
    contentCache->queueRelease(node); // the cache's idle releases it on the loading thread
}

void Sampler::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (contentCache)
        retireOldest();
    SamplerShell::process(in, out, frames, flags, offset);
}

void Sampler::startNote(const xvEvent* event, bool glide, int) noexcept
{
    SampleMap* map = getCurrentMap();
    if (!map)
        return;
    auto* v = allocateVoiceAs<SamplerVoice>();
    if (!v)
        return;
    startVoice(v, event, glide);
    v->detune = detune;
    v->map = map;
    const int wanted = event->data1 + event->intAt(8);
    const int key = std::clamp(wanted, 0, 127);
    SampleZone* zone = map->findZone(key, event->data2);
    Sample* sample = zone ? zone->item : nullptr;
    if (!sample)
    {
        v->map = nullptr;
        return;
    }
    // A bare sample is its own one-zone map: its own root and tuning describe it.
    const bool bare = static_cast<SampleMap*>(sample) == map;
    int root = bare ? sample->rootKey : zone->rootKey;
    const float tune = bare ? sample->tune : zone->tune;
    if (root < 1)
        root = 60;
    float fine = event->floatAt(12);
    fine = std::isfinite(fine) ? fine : 0.0f;
    const float rateFactor = 1.0f / streamRate(streamInfo);
    v->player.ownsReference = 0; // the map keeps its samples; the map outlives the voice
    if (!v->player.start(sample, static_cast<float>(key - root) + fine + (std::isfinite(tune) ? tune : 0.0f), rateFactor))
    {
        v->map = nullptr;
        return;
    }
    // The voice follows the base's pitch (bend, glide, octave, modulation) each control tick:
    // the player's step is its rate at key 60 times the voice's pitch factor, which the
    // clamped key's offset keeps on the region's key.
    v->enginePitchOffset = static_cast<float>(key - wanted) * ln2Over12 * pitchKeytrack;
    v->baseIncrement = std::exp((static_cast<float>(60 - root) + (std::isfinite(tune) ? tune : 0.0f)) * ln2Over12) *
                       sample->sampleRate * rateFactor;
    v->ladderLeft.clear();
    v->ladderRight.clear();
}

bool Sampler::renderVoice(J5SynthVoice* voice, float* left, float* right, std::int64_t frames) noexcept
{
    auto* v = static_cast<SamplerVoice*>(voice);
    if (!v->map)
        return false;
    std::int64_t skip = 0;
    const std::int64_t n = framesAfterDelay(v, frames, skip);
    if (n == 0)
        return true;
    if (v->changeCopy != changeCounter)
    {
        updateVoice(v);
        v->detune = detune;
    }
    float l = 0.0f, r = 0.0f, yl = 0.0f, yr = 0.0f;
    for (std::int64_t i = skip; i < skip + n; ++i)
    {
        if (v->controlGrid.frameStartsCell())
        {
            v->engineDestination = v->detune;
            controlTick(v);
            float d = 0.0f, k = 0.0f;
            SamplerLadder::coefficients(v->cutoff, v->resonance, d, k);
            v->ladderLeft.coefficient = v->ladderRight.coefficient = d;
            v->ladderLeft.feedback = v->ladderRight.feedback = k;
            if (v->player.increment > 0.0f)
            {
                v->player.increment = std::min(v->baseIncrement * v->pitchFactor, largestSourceStep);
                v->player.scaledIncrement = v->player.increment * v->player.rateScale;
            }
        }
        v->player.next(&l, &r, v->player.scaledIncrement);
        yl = v->ladderLeft.process(l);
        yr = v->ladderRight.process(r);
        left[i] += yl * v->gainLeft;
        v->gainLeft += v->gainStepLeft;
        right[i] += yr * v->gainRight;
        v->gainRight += v->gainStepRight;
        // The voice ends at the frame its amp envelope finishes, not at the call's end.
        if (v->ampEnv.stage >= EnvelopeGenerator::finished)
            break;
    }
    v->lastOutputLeft = yl * v->gainLeft;
    v->lastOutputRight = yr * v->gainRight;
    if (v->player.increment == 0.0f && std::fabs(yl) + std::fabs(yr) < 1e-6f)
        return false;
    v->stealLevel = v->priority + v->amp;
    return v->ampEnv.stage < EnvelopeGenerator::finished;
}
} // namespace Olvex::J5M
