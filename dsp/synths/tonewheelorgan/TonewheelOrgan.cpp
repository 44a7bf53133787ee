#include "TonewheelOrgan.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/patch/J5PatchHost.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeInt organDrawbarType("%d", nullptr, 0, 8);
const xvParameterTypePercent organPercentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeOnOff organOnOffType;
const xvParameterInfo organTable[] = {
    {"Drawbar1", "16'", &organDrawbarType, nullptr, 0, 0, 0.0f, 0},
    {"Drawbar2", "5 1/3'", &organDrawbarType, nullptr, 1, 0, 0.0f, 0},
    {"Drawbar3", "8'", &organDrawbarType, nullptr, 2, 0, 1.0f, 0},
    {"Drawbar4", "4'", &organDrawbarType, nullptr, 3, 0, 0.0f, 0},
    {"Drawbar5", "2 2/3'", &organDrawbarType, nullptr, 4, 0, 0.0f, 0},
    {"Drawbar6", "2'", &organDrawbarType, nullptr, 5, 0, 0.0f, 0},
    {"Drawbar7", "1 3/5'", &organDrawbarType, nullptr, 6, 0, 0.0f, 0},
    {"Drawbar8", "1 1/3'", &organDrawbarType, nullptr, 7, 0, 0.0f, 0},
    {"Drawbar9", "1'", &organDrawbarType, nullptr, 8, 0, 0.0f, 0},
    {"Leakage", "Leakage", &organPercentType, nullptr, 9, 0, 0.0f, 0},
    {"KeyClick", "Key Click", &organOnOffType, nullptr, 10, 0, 0.0f, 0},
    {"Content", nullptr, nullptr, nullptr, 11, xvParameterGroup::text, 0.0f, 0},
};
constexpr float organMixScale = 1e-9f;
/** Renders of an organ running on this thread: the exchange in setData spins until they end,
    so it must never run inside one (from the audio callback). */
thread_local int organRendersHere = 0;
struct OrganRenderMark
{
    OrganRenderMark() noexcept { ++organRendersHere; }
    ~OrganRenderMark() { --organRendersHere; }
    OrganRenderMark(const OrganRenderMark&) = delete;
    OrganRenderMark& operator=(const OrganRenderMark&) = delete;
};
constexpr float organContentRate = 44100.0f;

std::int32_t organWord(const std::uint8_t* data, int word) noexcept
{
    std::int32_t v;
    std::memcpy(&v, data + 4 * word, 4);
    return v;
}
} // namespace

// TonewheelSet ----

std::unique_ptr<TonewheelSet> TonewheelSet::fromItem(J5ContentItem* item)
{
    if (!item || !item->getData() || item->getSize() < headerWords * 4)
        return nullptr;
    const std::uint8_t* data = item->getData();
    const std::int64_t units = item->getSize() / 2; // 16-bit units in the item
    std::unique_ptr<TonewheelSet> set(new TonewheelSet());
    float tuning;
    std::memcpy(&tuning, data + 4, 4);
    // The speed factor stays within two octaves either way; anything else is no tonewheel file.
    if (!std::isfinite(tuning) || std::fabs(tuning) > 1.3862944f)
        return nullptr;
    set->tuning = tuning;
    for (int g = 0; g < groups; ++g)
    {
        const std::int64_t offset = organWord(data, 4 + g);
        const std::int64_t length = organWord(data, 16 + g);
        if (offset < headerWords * 2 || length < channels || length % channels != 0 || offset + length > units)
            return nullptr;
        set->group[g] = reinterpret_cast<const std::int16_t*>(data) + offset;
        set->length[g] = static_cast<std::int32_t>(length);
    }
    item->retain();
    set->item = item;
    return set;
}

TonewheelSet::~TonewheelSet()
{
    if (item)
        item->release();
}

// TonewheelOrgan ----

TonewheelOrgan::TonewheelOrgan(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    initParameters(organTable, 11, 12);
    for (std::int64_t i = 0; i < 11; ++i)
        setParameter(i, getParameter(i));
}

TonewheelOrgan::~TonewheelOrgan() = default;

bool TonewheelOrgan::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key != contentKey || !data || size == 0)
        return false;
    const char* text = static_cast<const char*>(data);
    const std::string path(text, size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text));
    J5PatchHost* host = J5PatchHost::get(parent);
    ContentCache* cache = host ? host->getContentCache() : nullptr;
    if (path.empty() || !cache)
        return false;
    J5ContentItem* item = cache->load(path.c_str(), true, false);
    std::unique_ptr<TonewheelSet> set = TonewheelSet::fromItem(item);
    if (item)
        item->release(); // the set holds its own reference
    if (!set)
        return false;
    const float rate = streamRate(streamInfo);
    stepRatio.store(std::exp(set->tuning) * organContentRate / rate, std::memory_order_relaxed);
    assert(organRendersHere == 0 && "setData waits for the renders to end: never call it from one");
    if (std::unique_ptr<TonewheelSet> old = content.exchange(std::move(set)))
        retiredSets.push_back(std::move(old));
    return true;
}

const void* TonewheelOrgan::getData(std::int32_t key, std::int64_t* outSize)
{
    const TonewheelSet* set = content.writerView();
    if (key == contentKey && set && set->getItem()->getPath())
    {
        if (outSize)
            *outSize = static_cast<std::int64_t>(std::strlen(set->getItem()->getPath())) + 1;
        return set->getItem()->getPath();
    }
    if (outSize)
        *outSize = 0;
    return nullptr;
}

void TonewheelOrgan::idle()
{
    // exchange already waited for the renders that could see these sets.
    retiredSets.clear();
    xvDSP::idle();
}

bool TonewheelOrgan::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    const std::int64_t block = streamInfo && streamInfo->blockSize > 0 ? streamInfo->blockSize : 512;
    const std::size_t ringSize = static_cast<std::size_t>(static_cast<double>(block) * maxStep) + 8;
    if (mixRing.size() != ringSize)
        mixRing.assign(ringSize, 0.0f);
    else
        std::fill(mixRing.begin(), mixRing.end(), 0.0f);
    ringWrite = ringRead = 0;
    readFrac = lastValue = 0.0f;
    heldNotes.clear();
    std::memset(wheelWeights, 0, sizeof(wheelWeights));
    std::memset(wheelPos, 0, sizeof(wheelPos));
    weightsDirty = true;
    // The wheels' speed follows the rate, also for content loaded before.
    const float rate = streamRate(streamInfo);
    if (const TonewheelSet* set = content.writerView())
        stepRatio.store(std::exp(set->tuning) * organContentRate / rate, std::memory_order_relaxed);
    for (std::int64_t i = 0; i < totalCount; ++i)
        setParameter(i, getParameter(i));
    return true;
}

void TonewheelOrgan::setParameter(std::int64_t index, float normalised) noexcept
{
    xvDSP::setParameter(index, normalised);
    if (!isValidIndex(index))
        return;
    const float v = getParameter(index);
    if (index < drawbars)
    {
        const int setting = std::clamp(static_cast<int>(std::lround(v * 8.0f)), 0, 8);
        drawbarWeights[index] = drawbarScale[setting];
        weightsDirty = true;
    }
    else if (index == 9)
        leakage = static_cast<std::int32_t>(50.0f * v * v + 0.95f);
    else if (index == 10)
        clickLevel = 4.0f * v * v * 4.656612873e-10f;
}

int TonewheelOrgan::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    switch (event->type())
    {
    case 0x10:
    case 0x90:
        if (event->data2 > 0)
            heldNotes.noteOn(event->data1 & 0x7F);
        else
            heldNotes.noteOff(event->data1 & 0x7F);
        return 1;
    case 0x20: // the library's own note stop releases like 0x80
    case 0x80:
        heldNotes.noteOff(event->data1 & 0x7F);
        return 1;
    case 0x30:
    {
        const float b = std::clamp(event->floatAt(8), -1.0f, 1.0f);
        const float o = event->floatAt(12);
        float ratio = ratioOfSemitones(2.0f * b + (std::isfinite(o) ? o : 0.0f));
        if (b < 0.0f)
            ratio *= (b + 1.0f) * 0.99f + 0.01f;
        bendRatio = std::isfinite(ratio) ? ratio : 1.0f;
        return 1;
    }
    case 0xB0:
        if (event->data1 == 120 || event->data1 == 123)
        {
            heldNotes.clear();
            std::memset(wheelWeights, 0, sizeof(wheelWeights));
            heldSeen = heldNotes.changeCount;
            weightsDirty = false;
        }
        return 1;
    default:
        return 0;
    }
}

void TonewheelOrgan::wheelFor(int key, int drawbar, int& group, int& channel) noexcept
{
    int wheel = key + drawbarInterval[drawbar];
    // Channel c holds the octave of keys 12 (c + 1) .. 12 (c + 1) + 11; fold the rest back in.
    while (wheel < 12)
        wheel += 12;
    while (wheel > 107)
        wheel -= 12;
    group = wheel % 12;
    channel = wheel / 12 - 1;
}

void TonewheelOrgan::updateWheelWeights() noexcept
{
    if (!weightsDirty && heldSeen == heldNotes.changeCount)
        return;
    std::int64_t sums[12][8] = {};
    for (int i = 0; i < heldNotes.count; ++i)
        for (int d = 0; d < drawbars; ++d)
        {
            if (drawbarWeights[d] == 0)
                continue;
            int g = 0, c = 0;
            wheelFor(heldNotes.notes[i], d, g, c);
            sums[g][c] += drawbarWeights[d];
        }
    for (int g = 0; g < 12; ++g)
        for (int c = 0; c < 8; ++c)
            wheelWeights[g][c] = static_cast<std::int32_t>(std::min<std::int64_t>(sums[g][c], 1 << 20));
    heldSeen = heldNotes.changeCount;
    weightsDirty = false;
}

std::int32_t TonewheelOrgan::mixFrame(const std::int32_t* weights, const std::int16_t* frame) noexcept
{
    std::int64_t sum = 0;
    for (int c = 0; c < 8; ++c)
        sum += static_cast<std::int64_t>(weights[c]) * frame[c];
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void TonewheelOrgan::generate(const TonewheelSet& set, std::int32_t count, bool& active) noexcept
{
    const auto ringSize = static_cast<std::int32_t>(mixRing.size());
    for (int g = 0; g < 12; ++g)
    {
        std::int32_t w[8];
        std::int64_t total = 0;
        for (int c = 0; c < 8; ++c)
        {
            w[c] = leakage + wheelWeights[g][c];
            total += w[c];
        }
        const std::int32_t length = set.length[g];
        std::int32_t pos = wheelPos[g];
        if (pos < 0 || pos >= length)
            pos = 0; // positions of a set that lived at the same address before
        if (total == 0)
        {
            // A silent group keeps turning.
            wheelPos[g] = static_cast<std::int32_t>((static_cast<std::int64_t>(pos) + 8ll * count) % length);
            continue;
        }
        active = true;
        const std::int16_t* data = set.group[g];
        std::int32_t at = ringWrite;
        for (std::int32_t k = 0; k < count; ++k)
        {
            mixRing[static_cast<std::size_t>(at)] += static_cast<float>(mixFrame(w, data + pos)) * organMixScale;
            if (++at >= ringSize)
                at = 0;
            pos += 8;
            if (pos >= length)
                pos = 0;
        }
        wheelPos[g] = pos;
    }
    ringWrite = static_cast<std::int32_t>((static_cast<std::int64_t>(ringWrite) + count) % ringSize);
}

void TonewheelOrgan::renderChunk(const TonewheelSet& set, float* left, float* right, std::int64_t frames, bool& active) noexcept
{
    const auto ringSize = static_cast<std::int32_t>(mixRing.size());
    const float step = std::clamp(stepRatio.load(std::memory_order_relaxed) * bendRatio, 0.0f, maxStep);
    const std::int32_t buffered = ((ringWrite - ringRead) % ringSize + ringSize) % ringSize;
    const std::int32_t need = static_cast<std::int32_t>(static_cast<float>(frames) * step) - buffered + 2;
    if (need > 0)
        generate(set, need, active);
    const float half = step * 0.5f;
    float frac = readFrac, last = lastValue;
    std::int32_t read = ringRead;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        float out = 0.0f;
        for (int h = 0; h < 2; ++h)
        {
            frac += half;
            while (frac >= 1.0f)
            {
                frac -= 1.0f;
                last = mixRing[static_cast<std::size_t>(read)];
                mixRing[static_cast<std::size_t>(read)] = 0.0f;
                if (++read >= ringSize)
                    read = 0;
            }
            out += last + (mixRing[static_cast<std::size_t>(read)] - last) * frac;
        }
        left[i] += out;
        right[i] += out;
    }
    readFrac = frac;
    lastValue = last;
    ringRead = read;
}

void TonewheelOrgan::process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const OrganRenderMark mark;
    auto reader = content.read();
    if (!reader || mixRing.size() < 16 || !out || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    const TonewheelSet& set = *reader;
    if (lastSet != &set)
    {
        std::memset(wheelPos, 0, sizeof(wheelPos));
        lastSet = &set;
    }
    updateWheelWeights();
    // The ring holds one block at the fastest speed: longer calls render in block-sized parts.
    const auto chunk = static_cast<std::int64_t>((mixRing.size() - 8) / static_cast<std::size_t>(maxStep));
    bool active = false;
    for (std::int64_t done = 0; done < frames;)
    {
        const std::int64_t n = std::min(chunk, frames - done);
        renderChunk(set, out[0] + offset + done, out[1] + offset + done, n, active);
        done += n;
    }
    if (active && flags)
        *flags &= ~xvProcessFlags::outputSilent;
}
} // namespace Olvex::J5M
