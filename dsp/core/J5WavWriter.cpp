#include "dsp/core/J5WavWriter.h"

#include "dsp/core/J5SampleConversion.h"
#include "platform/base/AtomicFile.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Olvex::J5M
{
namespace
{
void le16(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void le32(std::uint8_t* p, std::uint32_t v) noexcept
{
    le16(p, v);
    le16(p + 2, v >> 16);
}
} // namespace

J5WavWriter::~J5WavWriter()
{
    abandon();
}

void J5WavWriter::abandon()
{
    if (!file)
        return;
    file.reset();
    if (!tempPath.empty())
        std::remove(tempPath.c_str());
}

std::vector<std::uint8_t> makeWavHeader(const J5WavFormat& format, std::uint32_t dataBytes)
{
    const std::uint32_t fmtSize = format.factChunk ? 18 : 16;
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(format.bits * format.channels / 8);
    std::vector<std::uint8_t> h(12 + 8 + fmtSize + (format.factChunk ? 12 : 0) + 8, 0);
    std::uint8_t* p = h.data();
    std::memcpy(p, "RIFFxxxxWAVEfmt ", 16);
    le32(p + 4, static_cast<std::uint32_t>(h.size() - 8 + dataBytes));
    le32(p + 16, fmtSize);
    le16(p + 20, format.bits == 32 ? 3 : 1);
    le16(p + 22, static_cast<std::uint32_t>(format.channels));
    le32(p + 24, static_cast<std::uint32_t>(format.sampleRate));
    le32(p + 28, static_cast<std::uint32_t>(static_cast<std::int64_t>(format.sampleRate) * format.bits * format.channels / 8));
    le16(p + 32, blockAlign);
    le16(p + 34, static_cast<std::uint32_t>(format.bits));
    p += 20 + fmtSize; // an 18-byte chunk ends with its extension size, 0
    if (format.factChunk)
    {
        std::memcpy(p, "fact", 4);
        le32(p + 4, 4);
        le32(p + 8, blockAlign > 0 ? dataBytes / blockAlign : 0);
        p += 12;
    }
    std::memcpy(p, "data", 4);
    le32(p + 4, dataBytes);
    return h;
}

bool J5WavWriter::open(const char* path, std::int32_t sampleRate, std::int32_t bits, std::int32_t channels)
{
    return open(path, J5WavFormat{sampleRate, bits, channels, false});
}

bool J5WavWriter::open(const char* path, const J5WavFormat& format)
{
    abandon();
    if (!path || !*path || format.bits <= 0 || format.channels <= 0)
        return false;
    // The one decision of every atomic write: a device or FIFO is written in place, a link's
    // file is replaced, anything else gets a temporary file beside it.
    const Tolvane::AtomicWriteTarget where = Tolvane::resolveAtomicWriteTarget(path);
    // A WAV file's sizes are written last, which a FIFO or socket cannot take; opening one
    // could also wait without end for a reader.
    if (!where.error.empty() || where.stream)
        return false;
    targetPath = where.path;
    tempPath.clear();
    if (!where.direct)
    {
        std::string why;
        const int fd = Tolvane::createTemporaryBeside(targetPath, tempPath, why);
        if (fd < 0)
            return false;
        ::close(fd); // reopened through the file factory
    }
    file.reset(openFile((where.direct ? targetPath : tempPath).c_str(), 1));
    if (!file)
    {
        if (!tempPath.empty())
            std::remove(tempPath.c_str());
        return false;
    }
    layout = format;
    dataSizeAt = -1;
    dataBytes = 0;
    ok = true;
    std::vector<std::uint8_t> header = makeWavHeader(format, 0);
    std::memcpy(header.data() + 4, "____", 4); // the RIFF size follows in finish
    if (!put(header.data(), static_cast<std::int64_t>(header.size()) - 8))
    {
        abandon();
        return false;
    }
    return true;
}

bool J5WavWriter::beginData()
{
    if (!file)
        return false;
    dataSizeAt = file->position() + 4;
    dataBytes = 0;
    const std::uint8_t header[8] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
    return put(header, 8);
}

bool J5WavWriter::writeRaw(const void* bytes, std::int64_t count)
{
    if (dataSizeAt < 0 || dataBytes + count > 0xFFFFFFFFll - 64)
    {
        ok = false;
        return false;
    }
    dataBytes += count;
    return put(bytes, count);
}

bool J5WavWriter::put(const void* bytes, std::int64_t count)
{
    if (!file)
        return false;
    if (!file->write(bytes, count))
        ok = false;
    return ok;
}

bool J5WavWriter::putDataHeader(std::int64_t byteCount)
{
    // The RIFF size is 32-bit: refuse data that could not be described.
    if (byteCount < 0 || byteCount > 0xFFFFFFFFll - 64)
    {
        ok = false;
        return false;
    }
    std::uint8_t header[8];
    std::memcpy(header, "data", 4);
    le32(header + 4, static_cast<std::uint32_t>(byteCount));
    return put(header, 8);
}

bool J5WavWriter::writeData16(const std::int16_t* data, std::int64_t count)
{
    return putDataHeader(2 * count) && put(data, 2 * count);
}

bool J5WavWriter::writeData32(const void* data, std::int64_t count)
{
    return putDataHeader(4 * count) && put(data, 4 * count);
}

bool J5WavWriter::writeData24(const float* data, std::int64_t count)
{
    if (!putDataHeader(3 * count))
        return false;
    constexpr std::int64_t block = 1024;
    std::uint8_t bytes[3 * block];
    for (std::int64_t i = 0; i < count; i += block)
    {
        const std::int64_t n = count - i < block ? count - i : block;
        floatToInt24(bytes, data + i, n, true);
        if (!put(bytes, 3 * n))
            return false;
    }
    const std::uint8_t pad = 0;
    return (count & 1) == 0 || put(&pad, 1);
}

bool J5WavWriter::writeData24Packed(const std::uint8_t* bytes, std::int64_t count)
{
    const std::uint8_t pad = 0;
    return putDataHeader(3 * count) && put(bytes, 3 * count) && ((count & 1) == 0 || put(&pad, 1));
}

std::vector<std::uint8_t> makeAcidChunk(float tempo)
{
    std::vector<std::uint8_t> chunk(32, 0);
    std::memcpy(chunk.data(), "acid", 4);
    le32(chunk.data() + 4, 24);
    le32(chunk.data() + 8, 5); // flags: one-shot off, root note set, stretch
    // root note, 0, 0.0 and the beat count stay 0
    le16(chunk.data() + 24, 4); // meter denominator
    le16(chunk.data() + 26, 4); // meter numerator
    std::uint32_t bits = 0;
    std::memcpy(&bits, &tempo, 4);
    le32(chunk.data() + 28, bits);
    return chunk;
}

bool J5WavWriter::writeAcidChunk(float tempo)
{
    const std::vector<std::uint8_t> chunk = makeAcidChunk(tempo);
    return put(chunk.data(), static_cast<std::int64_t>(chunk.size()));
}

bool J5WavWriter::finish()
{
    if (!file)
        return false;
    const std::int64_t length = file->position();
    std::uint8_t size[4];
    if (ok && dataSizeAt >= 0)
    {
        // Sizes known only now: the data chunk's, and the frame count of a "fact" chunk.
        le32(size, static_cast<std::uint32_t>(dataBytes));
        if (!file->seek(dataSizeAt) || !put(size, 4))
            ok = false;
        const std::int64_t blockAlign = std::int64_t{layout.bits} * layout.channels / 8;
        if (ok && layout.factChunk && blockAlign > 0)
        {
            le32(size, static_cast<std::uint32_t>(dataBytes / blockAlign));
            if (!file->seek(20 + 18 + 8) || !put(size, 4))
                ok = false;
        }
    }
    le32(size, static_cast<std::uint32_t>(length - 8));
    if (length < 8 || length - 8 > 0xFFFFFFFFll || !file->seek(4))
        ok = false;
    else
        put(size, 4);
    if (!file->close())
        ok = false;
    file.reset();
    bool done = ok;
    if (!tempPath.empty())
    {
        std::string why;
        if (!done)
            std::remove(tempPath.c_str());
        else
            done = Tolvane::replaceWithTemporary(tempPath, targetPath, why);
    }
    ok = false;
    return done;
}
} // namespace Olvex::J5M
