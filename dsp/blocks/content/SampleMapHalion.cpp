#include "dsp/blocks/content/SampleMapHalion.h"

#include "dsp/blocks/content/ContentCache.h"
#include "platform/base/AtomicFile.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Olvex::J5M
{
namespace
{
std::atomic<int> lastFound{0};

/** Reads inside [begin, end) only; every read answers whether it fitted. */
struct Reader
{
    const std::uint8_t* begin;
    std::int64_t end;

    bool fits(std::int64_t at, std::int64_t n) const noexcept { return at >= 0 && n >= 0 && at <= end - n; }
    bool u32(std::int64_t at, std::uint32_t& v) const noexcept
    {
        if (!fits(at, 4))
            return false;
        const std::uint8_t* p = begin + at;
        v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        return true;
    }
    bool i32(std::int64_t at, std::int32_t& v) const noexcept
    {
        std::uint32_t u = 0;
        if (!u32(at, u))
            return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool f32(std::int64_t at, float& v) const noexcept
    {
        std::uint32_t u = 0;
        if (!u32(at, u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool f64(std::int64_t at, double& v) const noexcept
    {
        std::uint32_t hi = 0, lo = 0;
        if (!u32(at, hi) || !u32(at + 4, lo))
            return false;
        const std::uint64_t u = (std::uint64_t{hi} << 32) | lo;
        std::memcpy(&v, &u, 8);
        return true;
    }
    bool i8(std::int64_t at, std::int8_t& v) const noexcept
    {
        if (!fits(at, 1))
            return false;
        v = static_cast<std::int8_t>(begin[at]);
        return true;
    }
    /** The end of a NUL-terminated string at at (the index of its NUL), or -1. */
    std::int64_t stringEnd(std::int64_t at) const noexcept
    {
        if (!fits(at, 1))
            return -1;
        const void* nul = std::memchr(begin + at, 0, static_cast<std::size_t>(end - at));
        return nul ? static_cast<const std::uint8_t*>(nul) - begin : -1;
    }
};


/** Loads the stored sample path through the four places beside the program file, starting with
    the one that worked last. */
Sample* findSample(ContentCache& cache, const std::string& directory, std::string_view stored)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (from <= stored.size())
    {
        const std::size_t cut = stored.find_first_of("/\\", from);
        const std::size_t to = cut == std::string_view::npos ? stored.size() : cut;
        if (to > from)
            parts.push_back(stored.substr(from, to - from));
        if (cut == std::string_view::npos)
            break;
        from = cut + 1;
    }
    if (parts.empty())
        return nullptr;
    const std::string name(parts.back());
    std::string tail = name;
    if (parts.size() >= 2 && parts[parts.size() - 2] != "samples" && parts[parts.size() - 2] != "Samples")
        tail = std::string(parts[parts.size() - 2]) + "/" + name;
    const std::string candidates[4] = {directory + tail, directory + "samples/" + tail, directory + name, directory + "samples/" + name};
    const int start = lastFound.load(std::memory_order_relaxed);
    for (int k = 0; k < 4; ++k)
    {
        const int c = (start + k) & 3;
        if (candidates[c].empty() || candidates[c].size() > maxContentPathBytes || static_cast<std::uint8_t>(candidates[c][0]) == 0x01)
            continue;
        J5ContentItem* item = cache.load(candidates[c].c_str(), true, false);
        if (!item)
            continue;
        if (!item->isSample)
        {
            item->release();
            continue;
        }
        lastFound.store(c, std::memory_order_relaxed);
        return static_cast<Sample*>(item);
    }
    return nullptr;
}

/** One "HaSm" record's zone, its sample path out; false when a field lies outside the record. */
bool readZone(const Reader& r, std::int64_t body, std::uint32_t recordSize, SampleZone& zone, std::string& samplePath)
{
    std::uint32_t version = 0;
    if (!r.u32(body, version))
        return false;
    const std::int64_t pathEnd = r.stringEnd(body + 8);
    if (pathEnd < 0)
        return false;
    const std::int64_t secondEnd = r.stringEnd(pathEnd + 1);
    if (secondEnd < 0)
        return false;
    samplePath.assign(reinterpret_cast<const char*>(r.begin + body + 8), static_cast<std::size_t>(pathEnd - body - 8));
    const std::int64_t p = secondEnd + 1;
    const auto rel = static_cast<std::int16_t>(recordSize & 0xffff);

    std::int64_t rangesAt = 0, flagAt = 0, rootAt = 0, octaveAt = 0, semitoneAt = 0, fineAt = 0, levelAt = 0;
    if (version < 4111)
    {
        rangesAt = p + 687;
        flagAt = p + 764, rootAt = p + 715, octaveAt = p + 700, semitoneAt = p + 772, fineAt = p + 616, levelAt = p + 584;
    }
    else
    {
        if (rel < 0)
            return false;
        rangesAt = body + rel - 155;
        flagAt = p + 52, rootAt = p + 39, octaveAt = p + 40, semitoneAt = p + 44, fineAt = p + 48, levelAt = p;
    }
    std::uint32_t flag = 0;
    std::int8_t root = 0;
    std::int32_t octave = 0, semitone = 0;
    float fine = 0.0f;
    double level = 0.0;
    if (!r.i8(rangesAt, zone.loKey) || !r.i8(rangesAt + 4, zone.hiKey) || !r.i8(rangesAt + 8, zone.loVel) || !r.i8(rangesAt + 12, zone.hiVel)
        || !r.u32(flagAt, flag) || !r.i8(rootAt, root) || !r.i32(octaveAt, octave) || !r.i32(semitoneAt, semitone) || !r.f32(fineAt, fine)
        || !r.f64(levelAt, level))
        return false;
    zone.rootKey = flag == 0 ? root : 0;
    zone.tune = 12.0f * (static_cast<float>(octave) - 5.0f) + static_cast<float>(semitone) + 2.0f * fine - 1.0f;
    zone.gain = static_cast<float>(level);
    return true;
}

constexpr std::int64_t trailingBytes = 1000; // records are read while they start further than this from the end
} // namespace

int SampleMapHalion::lastCandidate() noexcept
{
    return lastFound.load(std::memory_order_relaxed);
}

void SampleMapHalion::resetLastCandidate() noexcept
{
    lastFound.store(0, std::memory_order_relaxed);
}

SampleMapHalion::SampleMapHalion(const char* path, const std::uint8_t* bytes, std::int32_t size, ContentCache* cache)
    : SampleMap(path, nullptr, 0, nullptr)
{
    if (!bytes || size < 68 || !cache || std::memcmp(bytes + 60, "HaPa", 4) != 0)
        return;
    const Reader file{bytes, size};
    std::uint32_t chunkLength = 0;
    file.u32(64, chunkLength);
    const std::string directory = contentDirectoryOf(path);
    for (std::int64_t at = 68 + std::int64_t{chunkLength}; at >= 0 && size - at > trailingBytes;)
    {
        std::uint32_t recordSize = 0;
        if (!file.u32(at + 4, recordSize))
            break;
        const std::int64_t body = at + 8;
        // A record that claims more bytes than the file holds ends the walk.
        if (body + recordSize > size)
            break;
        if (std::memcmp(bytes + at, "HaSm", 4) == 0)
        {
            // Every field is read inside the record and the file.
            const Reader record{bytes, body + recordSize};
            auto zone = std::make_unique<SampleZone>();
            std::string stored;
            if (readZone(record, body, recordSize, *zone, stored) && zone->hiVel != 0 && zone->gain > 0.0f)
            {
                zone->item = findSample(*cache, directory, stored);
                if (zone->item)
                    zones.insert(zone.release());
            }
        }
        at = body + recordSize;
    }
}

bool SampleMapHalion::writeDump(const char* path) const
{
    if (!path || !zones.first())
        return false;
    std::vector<std::uint8_t> out;
    auto put = [&out](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const std::int32_t count = zones.count();
    put(&count, 4);
    for (const SampleZone* z = zones.first(); z; z = z->next)
    {
        // The sample and next references mean nothing in a file: written as 0.
        const std::uint64_t reference = 0;
        const std::int32_t reserved = 0;
        const std::int8_t ranges[8] = {z->loKey, z->hiKey, z->loVel, z->hiVel, 0, 0, 0, 0};
        put(&reference, 8);
        put(&z->rootKey, 4);
        put(&z->tune, 4);
        put(&z->gain, 4);
        put(&reserved, 4);
        put(ranges, 8);
        put(&reference, 8);
    }
    for (const SampleZone* z = zones.first(); z; z = z->next)
        if (z->item && z->item->getData() && z->item->getSize() > 0)
            put(z->item->getData(), static_cast<std::size_t>(z->item->getSize()));

    return Tolvane::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()),
                                        nullptr, Tolvane::StreamTargets::refused);
}
} // namespace Olvex::J5M
