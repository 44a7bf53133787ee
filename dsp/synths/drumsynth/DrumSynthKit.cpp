// Kit files and content samples of DrumSynth.

#include "DrumSynth.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/Sample.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/voices/PatternLines.h"
#include "platform/base/RegularFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Olvex::J5M
{
namespace
{
/** The kit being built by this thread (see DrumSynth::target). */
struct KitBuildScope
{
    KitBuildScope(DrumSynth* synth, DrumSound*& slot, DrumSound* sound) noexcept;
    ~KitBuildScope();
    DrumSound*& slot;
};

constexpr int lineCapacity = 4096;

// Kit text is read the same under any locale: numbers are parsed with from_chars, the words by
// their letters. Fields are separated by white space.

const char* skipSpace(const char* p) noexcept
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
        ++p;
    return p;
}

/** Reads the word w at p (after white space); null when it is not there. */
const char* readWord(const char* p, const char* w) noexcept
{
    p = skipSpace(p);
    const std::size_t n = std::strlen(w);
    return std::strncmp(p, w, n) == 0 ? p + n : nullptr;
}

template <typename T>
const char* readNumber(const char* p, T& out) noexcept
{
    if (!p)
        return nullptr;
    p = skipSpace(p);
    if (*p == '+')
        ++p;
    const char* end = p + std::strlen(p);
    const auto [next, ec] = std::from_chars(p, end, out);
    return ec == std::errc() ? next : nullptr;
}

/** "<word> q". */
bool parseKeyed(const char* line, const char* word, int& q) noexcept
{
    return readNumber(readWord(line, word), q) != nullptr;
}

struct MacroLine
{
    int macro = 0, param = 0, curve = 0;
    float minimum = 0.0f, maximum = 0.0f, def = 0.0f;
    char name[32] = {};
};

/** "Macro m Param p min max curve Def def [name]". */
bool parseMacro(const char* line, MacroLine& m) noexcept
{
    const char* p = readNumber(readWord(line, "Macro"), m.macro);
    p = p ? readNumber(readWord(p, "Param"), m.param) : nullptr;
    p = readNumber(p, m.minimum);
    p = readNumber(p, m.maximum);
    p = readNumber(p, m.curve);
    p = p ? readNumber(readWord(p, "Def"), m.def) : nullptr;
    if (!p || !std::isfinite(m.minimum) || !std::isfinite(m.maximum) || !std::isfinite(m.def))
        return false;
    p = skipSpace(p);
    std::size_t n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && p[n] != '\n' && n < sizeof(m.name) - 1)
    {
        m.name[n] = p[n];
        ++n;
    }
    m.name[n] = 0;
    return true;
}
} // namespace

// The thread-local builder lives in DrumSynth.cpp; these two reach it.
void drumSetKitBuilder(DrumSynth* synth) noexcept;

KitBuildScope::KitBuildScope(DrumSynth* synth, DrumSound*& s, DrumSound* sound) noexcept : slot(s)
{
    slot = sound;
    drumSetKitBuilder(synth);
}

KitBuildScope::~KitBuildScope()
{
    drumSetKitBuilder(nullptr);
    slot = nullptr;
}

bool DrumSynth::loadContent()
{
    auto next = std::make_unique<DrumContent>();
    J5PatchHost* host = J5PatchHost::get(parent);
    ContentCache* cache = host ? host->getContentCache() : nullptr;
    bool ok = cache != nullptr;
    char name[32];
    char path[1100];
    for (int i = 0; ok && i < DrumContent::sampleCount; ++i)
    {
        int channels = 2;
        if (i == 0)
        {
            std::snprintf(name, sizeof(name), "NoiseBand100Hz.wav");
            channels = 1;
        }
        else if (i < 13)
            std::snprintf(name, sizeof(name), "NoiseBand%02d.wav", i - 1);
        else if (i < 25)
            std::snprintf(name, sizeof(name), "OP%02d.wav", i - 13);
        else if (i < 37)
            std::snprintf(name, sizeof(name), "RD%02d.wav", i - 25);
        else
            std::snprintf(name, sizeof(name), "CY%02d.wav", i - 37);
        std::snprintf(path, sizeof(path), "%s%s", noiseFolder, name);
        J5ContentItem* item = cache->load(path, true, false);
        auto* sample = dynamic_cast<Sample*>(item);
        // The models read 16-bit frames: mono for the noise band, interleaved stereo elsewhere.
        if (!sample || sample->format != 16 || sample->channels != channels || sample->frames < 2 || !sample->getData() ||
            sample->getSize() < sample->frames * channels * 2)
        {
            if (item)
                item->release();
            ok = false;
            break;
        }
        next->items[i] = item;
        const auto* frames = reinterpret_cast<const std::int16_t*>(sample->getData());
        if (i == 0)
        {
            next->noiseBand100 = frames;
            next->noiseBand100Frames = sample->frames;
        }
        else if (i < 37)
        {
            const int family = (i - 1) / 12;
            next->families[i - 1] = frames;
            std::int32_t& shortest = next->familyFrames[family];
            shortest = shortest == 0 ? sample->frames : std::min(shortest, sample->frames);
        }
        else
        {
            next->cymbals[i - 37] = frames;
            next->cymbalFrames[i - 37] = sample->frames;
        }
    }
    if (!ok)
        next = std::make_unique<DrumContent>(); // nothing half-loaded: every content layer is silent
    next->ready = ok;
    delete pendingContent.exchange(next.release(), std::memory_order_acq_rel);
    return ok;
}

namespace
{
/** The whole text of a kit file; false when it is no regular file, cannot be read or is larger
    than 1 MB. */
bool readText(const char* path, std::string& out)
{
    return Tolvane::readRegularFile(path, 1u << 20, out);
}
} // namespace

void DrumSynth::loadKit()
{
    char instrument[64] = {}, model[64] = {};
    drumInstrumentList()->getValueText(instrument, sizeof(instrument), storedValue(16));
    rowModel.type->getValueText(model, sizeof(model), storedValue(0));
    char soundPath[1200], macroPath[1200];
    std::snprintf(soundPath, sizeof(soundPath), "%s/%s/%s.adss", contentFolder, instrument, model);
    std::snprintf(macroPath, sizeof(macroPath), "%s/%s/%s.adsm", contentFolder, instrument, model);
    std::string soundText, macroText;
    const bool haveSound = contentFolder[0] != 0 && readText(soundPath, soundText);
    const bool haveMacros = haveSound && readText(macroPath, macroText);
    applyKit(haveSound ? &soundText : nullptr, haveMacros ? &macroText : nullptr);
}

void DrumSynth::applyKit(const std::string* soundText, const std::string* macroText)
{
    auto next = std::make_unique<DrumSound>();
    const DrumSound& before = sound();
    KitBuildScope scope(this, building, next.get());
    DrumSound& s = *next;

    // The new sound starts from the stored values (what the files do not set keeps its value).
    convertStoredValues(s);
    s.pitchParameter = before.pitchParameter;

    bool used[8] = {};
    if (soundText)
    {
        for (int row : {17, 254, 45, 80, 110, 145, 175, 194, 213, 232})
            setParameter(row, 0.0f);
        if (!restoringState)
        {
            setParameter(2, 1.0f);
            setParameter(3, 0.5f);
            setParameter(4, 0.0f);
        }
        s.pitchParameter = 0;
        // The shared "Param %d: %f" reader: entry n sets parameter 17 + n.
        PatternLines::read(
            *soundText, 17, 17, parameterCount - 1,
            [](void* synth, std::int32_t row, float v) { static_cast<DrumSynth*>(synth)->setParameter(row, v); }, this);

        if (macroText)
        {
            std::int64_t base = 1;
            bool first = true;
            char line[lineCapacity];
            const char* p = macroText->data();
            const char* end = p + macroText->size();
            while (p < end)
            {
                const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                if (!lineEnd)
                    lineEnd = end;
                const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(lineEnd - p), sizeof(line) - 1);
                std::memcpy(line, p, n);
                line[n] = 0;
                p = lineEnd + 1;
                if (first)
                {
                    first = false;
                    int offset = 0;
                    if (parseKeyed(line, "ParamOffset", offset))
                    {
                        base = static_cast<std::int64_t>(offset) + 1;
                        continue;
                    }
                }
                MacroLine m;
                if (parseMacro(line, m) && base + m.param >= 0 && m.macro >= 0 && m.macro <= 7 && m.minimum > -1.0f &&
                    m.maximum > -1.0f && m.curve >= 0 && m.def > -1.0f)
                {
                    const std::int64_t t = base + m.param;
                    addMacroTarget(m.macro, t < parameterCount ? static_cast<int>(t) : -1, m.minimum, m.maximum, m.curve,
                                   m.name, restoringState != 0, m.def);
                    used[m.macro] = true;
                }
                int q = 0;
                if (parseKeyed(line, "Pitch", q) && q > 0 && base + q < parameterCount)
                    s.pitchParameter = static_cast<std::int32_t>(base + q);
            }
        }
    }
    for (int m = 0; m < 8; ++m)
        if (!used[m])
            setParameter(8 + m, storedValue(8 + m));
    updatePitchDisplay();
    infosChanged = 1;
    if (!restoringState && observer)
        observer->notify(this, 3, -1, nullptr, 0, 0.0f);
    delete pendingSound.exchange(next.release(), std::memory_order_acq_rel);
    kitLoaded.store(true, std::memory_order_release);
}
} // namespace Olvex::J5M
