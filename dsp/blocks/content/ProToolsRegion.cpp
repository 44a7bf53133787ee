#include "dsp/blocks/content/ProToolsRegion.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/SampleFile.h"
#include "dsp/blocks/content/SampleZoneList.h"
#include "dsp/core/J5Debug.h"
#include "dsp/core/J5SampleConversion.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Olvex::J5M
{
namespace
{
struct RegionLine
{
    std::int64_t start = 0, first = 0, end = 0;
    std::string path;
    int channel = 0; ///< 0 left or unnamed, 1 right
};

/** "%d": optional blanks, an optional sign, digits; the value is clamped to 32 bits. */
bool readNumber(std::string_view& s, std::int64_t& value) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
    {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return false;
    value = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9')
    {
        value = std::min<std::int64_t>(value * 10 + (s.front() - '0'), INT_MAX);
        s.remove_prefix(1);
    }
    if (negative)
        value = -value;
    return true;
}

/** -1 unnamed, 0 a left file (".L." or ".Ls." before a three-letter extension), 1 a right one. */
int channelMarker(const std::string& path) noexcept
{
    const std::size_t n = path.size();
    if (n < 7 || path[n - 4] != '.')
        return -1;
    const std::string_view before(path.data(), n - 4);
    if (before.ends_with(".L") || before.ends_with(".Ls"))
        return 0;
    if (before.ends_with(".R") || before.ends_with(".Rs"))
        return 1;
    return -1;
}

/** Adds the excerpt [first, end) of a mono source file into out (stride values apart). */
void renderRegion(const RegionLine& line, float* out, std::int64_t stride)
{
    std::unique_ptr<J5File> file(openFile(line.path.c_str(), 0));
    if (!file)
        return;
    Sample probe(line.path.c_str());
    SampleFileReadDataLater reader;
    reader.read(&probe, file.get(), ContentCache::wholeFileMiB, 0, true, 0.0f);
    const int probedDepth = probe.format < 0 ? -probe.format : probe.format;

    int depth = 16;
    bool bigEndian = true; // headerless data is big-endian
    bool swap16 = false;
    std::int64_t skip = 0, available = 0;
    if (reader.dataOffset > 0 && (probedDepth == 16 || probedDepth == 24))
    {
        depth = probedDepth;
        skip = line.first * (depth / 8);
        available = reader.dataSize - skip;
        bigEndian = reader.dataByteOrderFlag != 0;
        swap16 = reader.dataByteOrderFlag != 0;
        file->seek(reader.dataOffset + skip);
    }
    else
    {
        depth = file->size() < 3 * line.end ? 16 : 24;
        skip = line.first * (depth / 8);
        available = file->size() - skip;
        const std::uint16_t one = 1;
        std::uint8_t low = 0;
        std::memcpy(&low, &one, 1);
        swap16 = low == 1; // big-endian data on a little-endian host
        file->seek(skip);
    }
    const int bytesPerFrame = depth / 8;
    std::int64_t frames = line.end - line.first;
    if (frames * bytesPerFrame > available)
    {
        std::fputs("The number of frames given to us by ProTools exceeds the length of the file\nReading as much as possible\n", stderr);
        frames = std::max<std::int64_t>(available, 0) / bytesPerFrame;
    }
    if (frames <= 0)
        return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames * bytesPerFrame));
    frames = file->read(bytes.data(), static_cast<std::int64_t>(bytes.size())) / bytesPerFrame;
    if (depth == 16)
    {
        std::vector<std::int16_t> values(static_cast<std::size_t>(frames));
        std::memcpy(values.data(), bytes.data(), values.size() * 2);
        if (swap16)
            for (auto& v : values)
                v = static_cast<std::int16_t>((static_cast<std::uint16_t>(v) >> 8) | (static_cast<std::uint16_t>(v) << 8));
        addInt16ToFloat(out, values.data(), frames, stride);
    }
    else
        addInt24ToFloat(out, bytes.data(), frames, bigEndian, stride);
}

/** A name the session folder can hold as one file: no separators, no "..", no control bytes. */
bool isSingleComponent(const std::string& name) noexcept
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127; });
}
} // namespace

ProToolsRegion::ProToolsRegion(ContentCache&, std::string_view description)
    : Sample(nullptr)
{
    if (description.empty() || static_cast<std::uint8_t>(description[0]) != 0x01)
        return;
    std::size_t lineEnd = description.find('\n');
    std::string_view first = description.substr(1, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - 1);
    std::int64_t rate = 0;
    if (!readNumber(first, rate) || rate < 40000 || first.empty() || static_cast<std::uint8_t>(first.front()) > 32)
        return;
    first.remove_prefix(1);
    std::size_t nameEnd = 0;
    while (nameEnd < first.size() && static_cast<std::uint8_t>(first[nameEnd]) > 10)
        ++nameEnd;
    name.assign(first.substr(0, nameEnd));

    std::vector<RegionLine> lines;
    bool haveLeft = false, haveRight = false;
    while (lineEnd != std::string_view::npos)
    {
        const std::size_t from = lineEnd + 1;
        lineEnd = description.find('\n', from);
        std::string_view text = description.substr(from, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - from);
        RegionLine line;
        if (!readNumber(text, line.start) || !readNumber(text, line.first) || !readNumber(text, line.end))
            continue;
        // Negative frames or an end before the first frame would seek and size backwards.
        if (line.start < 0 || line.first < 0 || line.end < line.first)
            continue;
        const std::size_t tab = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) <= 9; }) - text.begin();
        if (tab >= text.size())
            continue;
        line.path.assign(text.substr(tab + 1));
        const int marker = channelMarker(line.path);
        line.channel = marker == 1 ? 1 : 0;
        haveLeft = haveLeft || marker == 0;
        haveRight = haveRight || marker == 1;
        if (!(haveLeft && haveRight) && !lines.empty())
        {
            const RegionLine& previous = lines.back();
            if (previous.start == line.start && previous.first == line.first && previous.end == line.end)
            {
                line.channel = 1 - previous.channel;
                haveLeft = haveRight = true;
            }
        }
        lines.push_back(std::move(line));
    }
    if (lines.empty())
        return;
    const int channelCount = haveLeft && haveRight ? 2 : 1;
    std::int64_t origin = lines.front().start;
    for (const RegionLine& l : lines)
        origin = std::min(origin, l.start);
    std::int64_t length = 0;
    for (const RegionLine& l : lines)
        length = std::max(length, l.start - origin + (l.end - l.first));
    // Above 1000 seconds there is no audio; a description that asks for more than 256 MiB of
    // rendered floats (a corrupt rate or length) is refused rather than allocated.
    constexpr std::int64_t largestBlock = std::int64_t{1} << 28;
    if (length <= 0 || length > 1000 * rate || length * channelCount * 4 > largestBlock)
        return;
    auto* block = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length * channelCount * 4)]();
    if (!block)
        return;
    auto* mix = reinterpret_cast<float*>(block);
    for (const RegionLine& l : lines)
        renderRegion(l, mix + (l.start - origin) * channelCount + (channelCount == 2 ? l.channel : 0), channelCount);
    sampleRate = static_cast<float>(rate);
    bitDepth = 32;
    setFrames(block, static_cast<std::int32_t>(length * channelCount * 4), 32, static_cast<std::int32_t>(length),
              channelCount);
}

J5ContentItem* renderPtRegions(ContentCache& cache, std::string_view description, bool share)
{
    auto* region = new ProToolsRegion(cache, description);
    if (region->frames <= 0)
    {
        region->release();
        return nullptr;
    }
    const char* session = cache.getPathHandler()->lookupVariable("%Session");
    if (!session)
    {
        J5Debug::print(0, "Render PT regions: No session path");
        region->release();
        return nullptr;
    }
    std::string target(session);
    if (target.empty() || target.back() != '/')
        target += '/';
    target += region->outputName() + ".wav";
    std::vector<char> buffer(maxContentPathBytes + 1, '\0');
    if (!isSingleComponent(region->outputName()) || target.size() > maxContentPathBytes)
    {
        J5Debug::print(0, "Render PT regions: Could not create %s", target.c_str());
        region->release();
        return nullptr;
    }
    std::memcpy(buffer.data(), target.data(), target.size());
    if (!makeUniqueFileName(buffer.data(), static_cast<int>(buffer.size())) || !writeSampleAsWav(*region, buffer.data(), true, !cache.getAcceptFloatSamples()))
    {
        J5Debug::print(0, "Render PT regions: Could not create %s", buffer.data());
        region->release();
        return nullptr;
    }
    cache.getPathHandler()->resolvePath(buffer.data(), static_cast<int>(buffer.size()));
    buffer.back() = '\0';
    region->setPath(buffer.data());
    cache.addItem(region, share, false);
    return region;
}
} // namespace Olvex::J5M
