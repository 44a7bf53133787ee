#pragma once

// Builds small audio files chunk by chunk for the reader's tests and the fuzz seeds.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace V3Test
{
using Bytes = std::vector<std::uint8_t>;

/** Appends values in a chosen byte order. */
struct ByteWriter
{
    bool bigEndian = false;
    Bytes bytes;

    ByteWriter& code(const char* c)
    {
        bytes.insert(bytes.end(), c, c + 4);
        return *this;
    }
    ByteWriter& u8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    ByteWriter& uint(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * (bigEndian ? n - 1 - i : i))));
        return *this;
    }
    ByteWriter& u16(std::uint32_t v) { return uint(v, 2); }
    ByteWriter& u32(std::uint32_t v) { return uint(v, 4); }
    ByteWriter& u64(std::uint64_t v) { return uint(v, 8); }
    ByteWriter& f32(float v)
    {
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        return u32(b);
    }
    ByteWriter& f64(double v)
    {
        std::uint64_t b;
        std::memcpy(&b, &v, 8);
        return u64(b);
    }
    ByteWriter& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    ByteWriter& zeros(std::size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
};

struct Chunk
{
    std::string id;
    Bytes body;
};

/** RIFF/RF64 ("WAVE") or FORM ("AIFF"/"AIFC") with even padding; formSizeDelta adjusts the
    declared form size. */
inline Bytes container(const char* magic, const char* form, const std::vector<Chunk>& chunks, std::int64_t formSizeDelta = 0)
{
    const bool big = std::strcmp(magic, "FORM") == 0;
    ByteWriter body{big, {}};
    body.code(form);
    for (const Chunk& c : chunks)
    {
        body.code(c.id.c_str()).u32(static_cast<std::uint32_t>(c.body.size())).raw(c.body);
        if (c.body.size() & 1)
            body.u8(0);
    }
    ByteWriter out{big, {}};
    out.code(magic).u32(static_cast<std::uint32_t>(static_cast<std::int64_t>(body.bytes.size()) + formSizeDelta)).raw(body.bytes);
    return out.bytes;
}

inline Bytes wav(const std::vector<Chunk>& chunks, std::int64_t formSizeDelta = 0)
{
    return container("RIFF", "WAVE", chunks, formSizeDelta);
}

inline Bytes fmtChunk(int tag, int channels, std::uint32_t rate, int bits, int blockAlign = 0)
{
    if (blockAlign == 0)
        blockAlign = channels * bits / 8;
    ByteWriter w;
    w.u16(static_cast<std::uint32_t>(tag)).u16(static_cast<std::uint32_t>(channels)).u32(rate).u32(rate * static_cast<std::uint32_t>(blockAlign));
    w.u16(static_cast<std::uint32_t>(blockAlign)).u16(static_cast<std::uint32_t>(bits));
    return w.bytes;
}

inline Bytes smplChunk(std::uint32_t rootKey, std::int32_t fraction, std::uint32_t loops, std::uint32_t start, std::uint32_t end)
{
    ByteWriter w;
    w.zeros(12).u32(rootKey).u32(static_cast<std::uint32_t>(fraction)).zeros(8).u32(loops).u32(0);
    if (loops)
        w.u32(0).u32(0).u32(start).u32(end).u32(0).u32(0);
    return w.bytes;
}

inline Bytes acidChunk(std::uint32_t flags, float tempo)
{
    ByteWriter w;
    w.u32(flags).u16(0).u16(0).f32(0.0f).u32(0).u16(4).u16(4).f32(tempo);
    return w.bytes;
}

/** 80-bit extended for an integer rate (big-endian). */
inline Bytes extended(std::uint32_t rate)
{
    int exponent = 16383 + 31;
    std::uint64_t mantissa = rate;
    while (mantissa && !(mantissa & (std::uint64_t{1} << 63)))
    {
        mantissa <<= 1;
        --exponent;
    }
    ByteWriter w{true, {}};
    w.u16(static_cast<std::uint32_t>(rate ? exponent + 32 : 0)).u64(mantissa);
    return w.bytes;
}

inline Bytes commChunk(int channels, std::uint32_t frames, int bits, std::uint32_t rate, const char* compression = nullptr)
{
    ByteWriter w{true, {}};
    w.u16(static_cast<std::uint32_t>(channels)).u32(frames).u16(static_cast<std::uint32_t>(bits)).raw(extended(rate));
    if (compression)
        w.code(compression).u8(0).u8(0);
    return w.bytes;
}

inline Bytes ssndChunk(const Bytes& data)
{
    ByteWriter w{true, {}};
    w.u32(0).u32(0).raw(data);
    return w.bytes;
}

inline Bytes aiff(const std::vector<Chunk>& chunks, bool aifc = false)
{
    return container("FORM", aifc ? "AIFC" : "AIFF", chunks);
}

inline Bytes descChunk(double rate, const char* format, std::uint32_t flags, std::uint32_t channels, std::uint32_t bits)
{
    ByteWriter w{true, {}};
    w.f64(rate).code(format).u32(flags).u32(channels * bits / 8).u32(1).u32(channels).u32(bits);
    return w.bytes;
}

/** CAF: "caff", version 1, flags 0, then chunks with 64-bit sizes, unpadded. */
inline Bytes caf(const std::vector<Chunk>& chunks)
{
    ByteWriter w{true, {}};
    w.code("caff").u16(1).u16(0);
    for (const Chunk& c : chunks)
        w.code(c.id.c_str()).u64(c.body.size()).raw(c.body);
    return w.bytes;
}

/** A CAF "data" body: edit count, then the audio. */
inline Bytes cafData(const Bytes& audio)
{
    ByteWriter w{true, {}};
    w.u32(0).raw(audio);
    return w.bytes;
}

/** Wave64: GUID-style headers whose first four bytes are the ids; sizes count the 24-byte
    header; chunks padded to 8. */
inline Bytes wave64(const std::vector<Chunk>& chunks)
{
    ByteWriter body;
    for (const Chunk& c : chunks)
    {
        body.code(c.id.c_str()).zeros(12).u64(c.body.size() + 24).raw(c.body);
        body.zeros((8 - c.body.size() % 8) % 8);
    }
    ByteWriter w;
    w.code("riff").zeros(12).u64(body.bytes.size() + 40).code("wave").zeros(12).raw(body.bytes);
    return w.bytes;
}

/** The first n bytes. */
inline Bytes head(const Bytes& b, std::size_t n)
{
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n < b.size() ? n : b.size()));
}

/** Without the last n bytes. */
inline Bytes dropTail(const Bytes& b, std::size_t n)
{
    return head(b, n < b.size() ? b.size() - n : 0);
}

/** Interleaved 16-bit little-endian ramp values. */
inline Bytes pcm16(int values, bool bigEndian = false)
{
    ByteWriter w{bigEndian, {}};
    for (int i = 0; i < values; ++i)
        w.u16(static_cast<std::uint32_t>(static_cast<std::uint16_t>(i * 100 - 1000)));
    return w.bytes;
}
} // namespace V3Test
