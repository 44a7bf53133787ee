#include "dsp/blocks/content/SampleMapSFZ.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/Decibels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace Olvex::J5M
{
namespace
{
/** The values a zone is made from, at their defaults. */
struct Region
{
    std::string sample;
    bool hasSample = false;
    int loKey = 0, hiKey = 127, loVel = 0, hiVel = 127;
    int keyCenter = 60;
    int transpose = 0;
    float keyTrack = 100.0f;
    float tune = 0.0f;
    float volume = 0.0f;
};

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

float parseDecimal(const char* p, const char* end) noexcept
{
    double value = 0.0, scale = 1.0;
    bool negative = false, point = false;
    for (; p < end; ++p)
    {
        if (*p == '-')
            negative = true;
        else if (*p == '.' && !point)
            point = true;
        else if (isDigit(*p))
        {
            if (point)
                value += (scale *= 0.1) * (*p - '0');
            else if (value < 1e30)
                value = value * 10.0 + (*p - '0');
        }
        else
            break;
    }
    return static_cast<float>(negative ? -value : value);
}


bool isSpace(char c) noexcept
{
    return c == ' ';
}

class Parser
{
public:
    Parser(std::string_view text, std::string directory, ContentCache* cache, SampleZoneList& zones)
        : text(text), directory(std::move(directory)), cache(cache), zones(zones)
    {
    }

    void run()
    {
        std::size_t i = 0;
        while (i < text.size())
        {
            const char c = text[i];
            if (c == '<')
            {
                if (text.substr(i).starts_with("<group>"))
                {
                    commit();
                    group = Region{};
                    region = Region{};
                    current = &group;
                    i += 7;
                    continue;
                }
                if (text.substr(i).starts_with("<region>"))
                {
                    commit();
                    region = group;
                    current = &region;
                    i += 8;
                    continue;
                }
            }
            else if (c == '/')
            {
                ++i;
                while (i < text.size() && (text[i] == '\t' || (static_cast<unsigned char>(text[i]) >= 32 && static_cast<unsigned char>(text[i]) <= 127)))
                    ++i;
                continue;
            }
            else if (i == 0 || static_cast<unsigned char>(text[i - 1]) <= 32)
            {
                if (const std::size_t next = readKey(i); next != i)
                {
                    i = next;
                    continue;
                }
            }
            ++i;
        }
        commit();
    }

private:
    /** Reads the key at i; answers where parsing goes on (i when no key is there). */
    std::size_t readKey(std::size_t i)
    {
        // Key names are short words of letters and '_'.
        std::size_t eq = i;
        while (eq < text.size() && eq - i < 16 && ((text[eq] >= 'a' && text[eq] <= 'z') || text[eq] == '_'))
            ++eq;
        if (eq >= text.size() || text[eq] != '=')
            return i;
        const std::string_view name = text.substr(i, eq - i);
        const char* value = text.data() + eq + 1;
        const char* end = text.data() + text.size();
        Region& r = *current;
        if (name == "sample")
            return readSample(eq + 1);
        if (name == "key")
            r.loKey = r.hiKey = r.keyCenter = SampleMapSFZ::parseNote(value, end);
        else if (name == "lokey")
            r.loKey = SampleMapSFZ::parseNote(value, end);
        else if (name == "hikey")
            r.hiKey = SampleMapSFZ::parseNote(value, end);
        else if (name == "lovel")
            r.loVel = SampleMapSFZ::parseNote(value, end);
        else if (name == "hivel")
            r.hiVel = SampleMapSFZ::parseNote(value, end);
        else if (name == "pitch_keycenter")
            r.keyCenter = SampleMapSFZ::parseNote(value, end);
        else if (name == "transpose")
            r.transpose = SampleMapSFZ::parseNote(value, end);
        else if (name == "tune")
            r.tune = parseDecimal(value, end);
        else if (name == "volume")
            r.volume = parseDecimal(value, end);
        else if (name == "pitch_keytrack")
            r.keyTrack = parseDecimal(value, end);
        else
            return i;
        return eq + 1;
    }

    /** The name runs to a tab, line end or NUL; a later "key=" after a blank ends it at the last
        blank before that key, so names may hold blanks. */
    std::size_t readSample(std::size_t from)
    {
        std::size_t stop = from;
        while (stop < text.size() && text[stop] != '\t' && text[stop] != '\n' && text[stop] != '\r' && text[stop] != '\0')
            ++stop;
        std::size_t nameEnd = stop;
        bool blankSeen = false;
        for (std::size_t q = from; q < stop; ++q)
        {
            if (isSpace(text[q]))
                blankSeen = true;
            else if (text[q] == '=' && blankSeen)
            {
                std::size_t k = q;
                while (k > from && !isSpace(text[k - 1]))
                    --k;
                nameEnd = k;
                break;
            }
        }
        const std::size_t next = nameEnd;
        while (nameEnd > from && isSpace(text[nameEnd - 1]))
            --nameEnd;
        current->sample.assign(text.substr(from, nameEnd - from));
        current->hasSample = true;
        return next;
    }

    void commit()
    {
        const Region& r = region;
        if (!r.hasSample || r.sample.empty() || !cache)
            return;
        const std::string path = isAbsoluteContentPath(r.sample) ? r.sample : directory + r.sample;
        // Longer paths are refused, not cut; a region description (byte 0x01) is no sample.
        if (path.size() > maxContentPathBytes || static_cast<std::uint8_t>(path[0]) == 0x01)
            return;
        J5ContentItem* item = cache->load(path.c_str(), true, false);
        if (!item)
            return;
        if (!item->isSample)
        {
            item->release();
            return;
        }
        auto* zone = new SampleZone();
        zone->item = static_cast<Sample*>(item);
        zone->rootKey = r.keyTrack != 0.0f ? r.keyCenter : 0;
        zone->tune = r.tune * 0.01f + static_cast<float>(r.transpose);
        zone->gain = gainOfDecibels(r.volume);
        // Values above 127 keep their low byte, compared as signed.
        zone->loKey = static_cast<std::int8_t>(r.loKey);
        zone->hiKey = static_cast<std::int8_t>(r.hiKey);
        zone->loVel = static_cast<std::int8_t>(r.loVel);
        zone->hiVel = static_cast<std::int8_t>(r.hiVel);
        zones.insert(zone);
    }

    std::string_view text;
    std::string directory;
    ContentCache* cache;
    SampleZoneList& zones;
    Region group, region;
    Region* current = &region;
};

} // namespace

int SampleMapSFZ::parseNote(const char* p, const char* end) noexcept
{
    static constexpr int semitones[7] = {9, 11, 0, 2, 4, 5, 7}; // a..g
    int semitone = 0;
    bool letter = false;
    if (p < end && ((*p >= 'a' && *p <= 'g') || (*p >= 'A' && *p <= 'G')))
    {
        letter = true;
        semitone = semitones[(*p | 0x20) - 'a'];
        ++p;
        if (p < end && *p == '#')
            ++semitone, ++p;
        else if (p < end && *p == 'b')
            --semitone, ++p;
    }
    long long number = 0;
    bool negative = false;
    for (; p < end && (isDigit(*p) || *p == '-'); ++p)
    {
        if (*p == '-')
            negative = true;
        else if (number < 100000000)
            number = number * 10 + (*p - '0');
    }
    const long long value = negative ? -number : number;
    if (!letter)
        return static_cast<int>(value);
    // A note name with a long octave number stays a (far out of range) note, never an overflow.
    const long long note = 12 * value + semitone + 12;
    return static_cast<int>(std::clamp(note, -1000000000LL, 1000000000LL));
}

SampleMapSFZ::SampleMapSFZ(const char* path, const std::uint8_t* bytes, std::int32_t size, ContentCache* cache)
    : SampleMap(path, nullptr, 0, nullptr)
{
    if (!bytes || size <= 0)
        return;
    Parser(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)), contentDirectoryOf(path), cache, zones).run();
}
} // namespace Olvex::J5M
