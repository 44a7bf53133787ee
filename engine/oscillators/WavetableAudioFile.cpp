#include "engine/oscillators/WavetableAudioFile.h"

#include "dsp/blocks/content/ChunkParser.h"
#include "dsp/core/J5WavWriter.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Znt::Osc
{
namespace
{
using Bytes = std::span<const std::uint8_t>;

std::uint16_t u16(Bytes b, std::size_t at) noexcept
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(Bytes b, std::size_t at) noexcept
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8)
         | (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool startsWith(Bytes b, const char* tag, std::size_t at = 0) noexcept
{
    const std::size_t n = std::strlen(tag);
    return b.size() >= at + n && std::memcmp(b.data() + at, tag, n) == 0;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xffffu);
    put16(out, v >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

float finiteOrZero(double v) noexcept
{
    const auto f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

std::int32_t quantise(float v, int bits) noexcept
{
    const double full = std::ldexp(1.0, bits - 1);
    const double x = std::clamp(static_cast<double>(std::isfinite(v) ? v : 0.0f), -1.0, 1.0) * full;
    return static_cast<std::int32_t>(std::clamp(std::lround(x), static_cast<long>(-full), static_cast<long>(full - 1)));
}

bool shapeIsValid(const WavetableSampleData& d) noexcept
{
    return d.channels >= 1 && d.channels <= 65535 && d.frames >= 1 && d.frames <= 0xffffffffLL
        && d.samples.size() == static_cast<std::size_t>(d.channels) * static_cast<std::size_t>(d.frames);
}

/** Interleaved little-endian PCM or float samples into planar floats. */
enum class SampleKind
{
    unsigned8,
    int16,
    int24,
    int32,
    float32,
    float64,
};

int bytesOf(SampleKind k) noexcept
{
    switch (k)
    {
    case SampleKind::unsigned8: return 1;
    case SampleKind::int16: return 2;
    case SampleKind::int24: return 3;
    case SampleKind::int32: return 4;
    case SampleKind::float32: return 4;
    case SampleKind::float64: return 8;
    }
    return 1;
}

void decodeInterleaved(Bytes data, SampleKind kind, int channels, std::int64_t frames, WavetableSampleData& out)
{
    out.channels = channels;
    out.frames = frames;
    out.samples.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames), 0.0f);
    const auto width = static_cast<std::size_t>(bytesOf(kind));
    std::size_t at = 0;
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c, at += width)
        {
            float v = 0.0f;
            switch (kind)
            {
            case SampleKind::unsigned8: v = (static_cast<float>(data[at]) - 128.0f) / 128.0f; break;
            case SampleKind::int16: v = static_cast<float>(static_cast<std::int16_t>(u16(data, at))) / 32768.0f; break;
            case SampleKind::int24:
            {
                auto raw = static_cast<std::int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16));
                if ((raw & 0x800000) != 0)
                    raw -= 0x1000000;
                v = static_cast<float>(raw) / 8388608.0f;
                break;
            }
            case SampleKind::int32:
                v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(data, at))) / 2147483648.0);
                break;
            case SampleKind::float32:
            {
                float x;
                const std::uint32_t raw = u32(data, at);
                std::memcpy(&x, &raw, 4);
                v = finiteOrZero(x);
                break;
            }
            case SampleKind::float64:
            {
                const std::uint64_t raw = u32(data, at) | (static_cast<std::uint64_t>(u32(data, at + 4)) << 32);
                double x;
                std::memcpy(&x, &raw, 8);
                v = finiteOrZero(x);
                break;
            }
            }
            out.samples[static_cast<std::size_t>(c) * static_cast<std::size_t>(frames) + static_cast<std::size_t>(f)] = v;
        }
}

/** The chunks of a RIFF WAVE image, walked by the library's chunk parser as this reader always
    walked them: to the end of the image whatever the RIFF size says, LIST chunks skipped, a final
    empty chunk still seen. Each "fmt " sets the format; the first "data" is decoded. */
class WavChunks final : public Olvex::J5M::ChunkParser
{
public:
    WavChunks(Bytes b, WavetableSampleData& o, const WavetableReadLimits& l) : bytes(b), out(o), limits(l)
    {
        walkWholeFile = true;
        shortestChunk = 8;
    }

    bool onChunk(std::uint32_t, std::uint32_t id, std::int64_t size, std::int64_t dataOffset) override
    {
        const Bytes chunk = bytes.subspan(static_cast<std::size_t>(dataOffset), static_cast<std::size_t>(size));
        if (id == Olvex::J5M::fourCC("fmt "))
            return format(chunk);
        if (id == Olvex::J5M::fourCC("data"))
            return audio(chunk);
        return true;
    }

    /** Why nothing was decoded. */
    [[nodiscard]] std::string refusal() const
    {
        if (!error.empty())
            return error;
        if (std::strcmp(message(), "Invalid file length") == 0)
            return "The WAV file is too long"; // 2 GiB or more
        if (overrunChunkId == Olvex::J5M::fourCC("fmt "))
            return "The WAV file's format is damaged";
        if (overrunChunkId == Olvex::J5M::fourCC("data") && !haveFormat)
            return "The WAV file has no format before its audio data";
        if (hasMessage())
            return "The WAV file is truncated";
        return haveFormat ? "The WAV file has no audio data" : "The WAV file has no format";
    }

    bool decoded = false;

private:
    bool refuse(const char* text)
    {
        error = text;
        return false;
    }

    bool format(Bytes chunk)
    {
        if (chunk.size() < 16)
            return refuse("The WAV file's format is damaged");
        std::uint16_t tag = u16(chunk, 0);
        channels = u16(chunk, 2);
        sampleRate = u32(chunk, 4);
        blockAlign = u16(chunk, 12);
        const std::uint16_t bits = u16(chunk, 14);
        if (tag == 0xfffe)
        {
            if (chunk.size() < 40)
                return refuse("The WAV file's format is damaged");
            tag = u16(chunk, 24); // the sub-format GUID starts with the format tag
        }
        if (tag == 1 && bits == 8)
            kind = SampleKind::unsigned8;
        else if (tag == 1 && bits == 16)
            kind = SampleKind::int16;
        else if (tag == 1 && bits == 24)
            kind = SampleKind::int24;
        else if (tag == 1 && bits == 32)
            kind = SampleKind::int32;
        else if (tag == 3 && bits == 32)
            kind = SampleKind::float32;
        else if (tag == 3 && bits == 64)
            kind = SampleKind::float64;
        else
            return refuse("The WAV file's sample format is not supported");
        if (channels < 1 || channels > limits.maxChannels)
            return refuse("The WAV file's channel count is not supported");
        if (blockAlign != channels * bytesOf(kind))
            return refuse("The WAV file's format is damaged");
        haveFormat = true;
        return true;
    }

    bool audio(Bytes chunk)
    {
        if (!haveFormat)
            return refuse("The WAV file has no format before its audio data");
        const std::int64_t frames = static_cast<std::int64_t>(chunk.size()) / blockAlign;
        if (frames == 0)
            return refuse("The WAV file has no audio data");
        if (frames * channels > limits.maxSamples)
            return refuse("The WAV file is too long");
        decodeInterleaved(chunk, kind, channels, frames, out);
        out.sampleRate = sampleRate;
        out.rootNote = 60;
        out.recordedPath.clear();
        decoded = true;
        return false; // done
    }

    Bytes bytes;
    WavetableSampleData& out;
    const WavetableReadLimits& limits;
    std::string error;
    bool haveFormat = false;
    SampleKind kind = SampleKind::int16;
    int channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
};

//==============================================================================
struct FlacDecodeContext
{
    Bytes bytes;
    std::size_t position = 0;
    WavetableReadLimits limits;
    std::vector<std::vector<float>> channels;
    unsigned sampleRate = 0;
    unsigned streamChannels = 0;
    std::uint64_t totalSamples = 0;
    std::string error;
    bool damaged = false;
};

FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* count, void* user)
{
    auto& ctx = *static_cast<FlacDecodeContext*>(user);
    const std::size_t left = ctx.bytes.size() - ctx.position;
    const std::size_t n = std::min(*count, left);
    if (n == 0)
    {
        *count = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, ctx.bytes.data() + ctx.position, n);
    ctx.position += n;
    *count = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool flacEof(const FLAC__StreamDecoder*, void* user)
{
    auto& ctx = *static_cast<FlacDecodeContext*>(user);
    return ctx.position >= ctx.bytes.size();
}

void flacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* user)
{
    auto& ctx = *static_cast<FlacDecodeContext*>(user);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    ctx.sampleRate = metadata->data.stream_info.sample_rate;
    ctx.streamChannels = metadata->data.stream_info.channels;
    ctx.totalSamples = metadata->data.stream_info.total_samples;
}

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* user)
{
    auto& ctx = *static_cast<FlacDecodeContext*>(user);
    const unsigned channels = frame->header.channels;
    const unsigned bits = frame->header.bits_per_sample;
    const unsigned block = frame->header.blocksize;
    if (channels == 0 || bits == 0 || bits > 32)
    {
        ctx.damaged = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (static_cast<int>(channels) > ctx.limits.maxChannels)
    {
        ctx.error = "The FLAC file has too many channels";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (ctx.channels.empty())
    {
        const std::uint64_t limit = static_cast<std::uint64_t>(ctx.limits.maxSamples) / channels;
        if (ctx.totalSamples > limit)
        {
            ctx.error = "The FLAC file is too long";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        ctx.channels.resize(channels);
        if (ctx.totalSamples != 0)
            for (auto& c : ctx.channels)
                c.reserve(static_cast<std::size_t>(ctx.totalSamples));
    }
    if (ctx.channels.size() != channels || (ctx.streamChannels != 0 && ctx.streamChannels != channels))
    {
        ctx.damaged = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint64_t decoded = ctx.channels[0].size();
    if ((decoded + block) * channels > static_cast<std::uint64_t>(ctx.limits.maxSamples))
    {
        ctx.error = "The FLAC file is too long";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const double scale = std::ldexp(1.0, -static_cast<int>(bits - 1));
    for (unsigned c = 0; c < channels; ++c)
        for (unsigned i = 0; i < block; ++i)
            ctx.channels[c].push_back(static_cast<float>(buffer[c][i] * scale));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user)
{
    static_cast<FlacDecodeContext*>(user)->damaged = true;
}

struct FlacDecoderDeleter
{
    void operator()(FLAC__StreamDecoder* d) const noexcept { FLAC__stream_decoder_delete(d); }
};
struct FlacEncoderDeleter
{
    void operator()(FLAC__StreamEncoder* e) const noexcept { FLAC__stream_encoder_delete(e); }
};

FLAC__StreamEncoderWriteStatus flacEncoderWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t, void* user)
{
    auto& out = *static_cast<std::vector<std::uint8_t>*>(user);
    out.insert(out.end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}
} // namespace

//==============================================================================
bool WavetableAudioFile::readWav(Bytes bytes, WavetableSampleData& out, std::string& error, const WavetableReadLimits& limits)
{
    if (!startsWith(bytes, "RIFF") || !startsWith(bytes, "WAVE", 8))
    {
        error = "This is not a WAV file";
        return false;
    }
    WavChunks walk(bytes, out, limits);
    Olvex::J5M::J5MemoryFile file(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Streaming over the image: the walk reads chunk headers only and the handler reads the
    // payloads from the image itself, so nothing is copied.
    walk.parse(&file, 0, static_cast<std::int64_t>(bytes.size()));
    if (walk.decoded)
        return true;
    error = walk.refusal();
    return false;
}

bool WavetableAudioFile::readFlac(Bytes bytes, WavetableSampleData& out, std::string& error, const WavetableReadLimits& limits)
{
    const bool ogg = startsWith(bytes, "OggS");
    if (!ogg && !startsWith(bytes, "fLaC") && !startsWith(bytes, "ID3"))
    {
        error = "This is not a FLAC file";
        return false;
    }
    std::unique_ptr<FLAC__StreamDecoder, FlacDecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder)
    {
        error = "The FLAC decoder could not be created";
        return false;
    }
    FlacDecodeContext ctx;
    ctx.bytes = bytes;
    ctx.limits = limits;
    const auto status = ogg ? FLAC__stream_decoder_init_ogg_stream(decoder.get(), flacRead, nullptr, nullptr, nullptr, flacEof,
                                                                   flacWrite, flacMetadata, flacError, &ctx)
                            : FLAC__stream_decoder_init_stream(decoder.get(), flacRead, nullptr, nullptr, nullptr, flacEof,
                                                               flacWrite, flacMetadata, flacError, &ctx);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        error = ogg ? "Ogg FLAC files are not supported by this build" : "The FLAC decoder could not be started";
        return false;
    }
    const bool ran = FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) != 0;
    const auto state = FLAC__stream_decoder_get_state(decoder.get());
    FLAC__stream_decoder_finish(decoder.get());

    if (!ctx.error.empty())
    {
        error = ctx.error;
        return false;
    }
    if (!ran || ctx.damaged || state != FLAC__STREAM_DECODER_END_OF_STREAM)
    {
        error = "The FLAC file is damaged";
        return false;
    }
    if (ctx.channels.empty() || ctx.channels[0].empty())
    {
        error = "The FLAC file has no audio data";
        return false;
    }
    const auto frames = static_cast<std::int64_t>(ctx.channels[0].size());
    if (ctx.totalSamples != 0 && static_cast<std::uint64_t>(frames) != ctx.totalSamples)
    {
        error = static_cast<std::uint64_t>(frames) < ctx.totalSamples ? "The FLAC file is truncated" : "The FLAC file is damaged";
        return false;
    }
    out.channels = static_cast<int>(ctx.channels.size());
    out.frames = frames;
    out.sampleRate = ctx.sampleRate != 0 ? ctx.sampleRate : 44100.0;
    out.rootNote = 60;
    out.recordedPath.clear();
    out.samples.clear();
    out.samples.reserve(static_cast<std::size_t>(frames) * ctx.channels.size());
    for (const auto& c : ctx.channels)
        out.samples.insert(out.samples.end(), c.begin(), c.end());
    return true;
}

bool WavetableAudioFile::readZnts(Bytes bytes, WavetableSampleData& out, std::string& error, const WavetableReadLimits& limits)
{
    if (!startsWith(bytes, "ZNTS"))
    {
        error = "This is not a wavetable sample file";
        return false;
    }
    constexpr std::size_t headerSize = 24;
    if (bytes.size() < headerSize)
    {
        error = "The sample file is truncated";
        return false;
    }
    if (u16(bytes, 4) != 1)
    {
        error = "The sample file's version is not supported";
        return false;
    }
    const std::uint16_t encoding = u16(bytes, 6);
    const int channels = u16(bytes, 8);
    const int rootNote = u16(bytes, 10);
    const std::uint32_t sampleRate = u32(bytes, 12);
    const std::uint32_t frames = u32(bytes, 16);
    const std::uint32_t pathLength = u32(bytes, 20);

    if (encoding < 1 || encoding > 3)
    {
        error = "The sample file's encoding is not supported";
        return false;
    }
    if (channels < 1 || channels > limits.maxChannels)
    {
        error = "The sample file's channel count is not supported";
        return false;
    }
    if (rootNote > 127 || sampleRate < 1 || sampleRate > 1000000 || frames < 1 || pathLength > 4096)
    {
        error = "The sample file's header is damaged";
        return false;
    }
    if (static_cast<std::int64_t>(frames) * channels > limits.maxSamples)
    {
        error = "The sample file is too long";
        return false;
    }
    if (bytes.size() - headerSize < pathLength)
    {
        error = "The sample file is truncated";
        return false;
    }
    const Bytes pathBytes = bytes.subspan(headerSize, pathLength);
    if (std::find(pathBytes.begin(), pathBytes.end(), std::uint8_t{0}) != pathBytes.end())
    {
        error = "The sample file's header is damaged";
        return false;
    }
    const Bytes payload = bytes.subspan(headerSize + pathLength);

    WavetableSampleData data;
    if (encoding == static_cast<std::uint16_t>(ZntsEncoding::flac))
    {
        std::string inner;
        if (!readFlac(payload, data, inner, limits))
        {
            error = "The sample file's audio is damaged: " + inner;
            return false;
        }
        if (data.channels != channels || data.frames != static_cast<std::int64_t>(frames))
        {
            error = "The sample file's audio does not match its header";
            return false;
        }
    }
    else
    {
        const SampleKind kind = encoding == 1 ? SampleKind::int16 : SampleKind::float32;
        const std::uint64_t expected = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) * bytesOf(kind);
        if (payload.size() < expected)
        {
            error = "The sample file is truncated";
            return false;
        }
        if (payload.size() > expected)
        {
            error = "The sample file has data after its audio";
            return false;
        }
        decodeInterleaved(payload, kind, channels, frames, data);
    }
    data.sampleRate = sampleRate;
    data.rootNote = rootNote;
    data.recordedPath.assign(pathBytes.begin(), pathBytes.end());
    out = std::move(data);
    return true;
}

//==============================================================================
std::vector<std::uint8_t> WavetableAudioFile::writeWav(const WavetableSampleData& data, WavEncoding encoding)
{
    if (!shapeIsValid(data) || !(data.sampleRate >= 1.0 && data.sampleRate <= 2147483647.0))
        return {};
    const int width = encoding == WavEncoding::pcm16 ? 2 : encoding == WavEncoding::pcm24 ? 3 : 4;
    const std::uint64_t dataSize = static_cast<std::uint64_t>(data.frames) * static_cast<std::uint64_t>(data.channels) * width;
    if (dataSize > 0xffffffffULL - 64)
        return {};
    const Olvex::J5M::J5WavFormat format{static_cast<std::int32_t>(data.sampleRate), width * 8, data.channels, false};
    std::vector<std::uint8_t> out = Olvex::J5M::makeWavHeader(format, static_cast<std::uint32_t>(dataSize));
    if ((dataSize & 1) != 0)
    {
        // The RIFF size here also counts the pad byte after odd data.
        const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8 + dataSize + 1);
        for (int b = 0; b < 4; ++b)
            out[4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(riff >> (8 * b));
    }
    out.reserve(out.size() + static_cast<std::size_t>(dataSize) + 1);
    for (std::int64_t f = 0; f < data.frames; ++f)
        for (int c = 0; c < data.channels; ++c)
        {
            const float v = data.channel(c)[f];
            if (encoding == WavEncoding::float32)
            {
                std::uint32_t raw;
                std::memcpy(&raw, &v, 4);
                put32(out, raw);
            }
            else
            {
                const auto q = static_cast<std::uint32_t>(quantise(v, width * 8));
                for (int b = 0; b < width; ++b)
                    out.push_back(static_cast<std::uint8_t>(q >> (8 * b)));
            }
        }
    if ((dataSize & 1) != 0)
        out.push_back(0);
    return out;
}

std::vector<std::uint8_t> WavetableAudioFile::writeFlac(const WavetableSampleData& data, int bitsPerSample, bool ogg)
{
    if (!shapeIsValid(data) || data.channels > 8 || (bitsPerSample != 16 && bitsPerSample != 24))
        return {};
    std::unique_ptr<FLAC__StreamEncoder, FlacEncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder)
        return {};
    FLAC__stream_encoder_set_channels(encoder.get(), static_cast<unsigned>(data.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), static_cast<unsigned>(bitsPerSample));
    FLAC__stream_encoder_set_sample_rate(encoder.get(), static_cast<unsigned>(data.sampleRate));
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), static_cast<FLAC__uint64>(data.frames));
    std::vector<std::uint8_t> out;
    const auto status = ogg ? FLAC__stream_encoder_init_ogg_stream(encoder.get(), nullptr, flacEncoderWrite, nullptr, nullptr, nullptr, &out)
                            : FLAC__stream_encoder_init_stream(encoder.get(), flacEncoderWrite, nullptr, nullptr, nullptr, &out);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return {};
    constexpr std::int64_t chunk = 4096;
    std::vector<FLAC__int32> interleaved;
    for (std::int64_t start = 0; start < data.frames; start += chunk)
    {
        const std::int64_t n = std::min(chunk, data.frames - start);
        interleaved.clear();
        for (std::int64_t f = 0; f < n; ++f)
            for (int c = 0; c < data.channels; ++c)
                interleaved.push_back(quantise(data.channel(c)[start + f], bitsPerSample));
        if (!FLAC__stream_encoder_process_interleaved(encoder.get(), interleaved.data(), static_cast<unsigned>(n)))
            return {};
    }
    if (!FLAC__stream_encoder_finish(encoder.get()))
        return {};
    return out;
}

std::vector<std::uint8_t> WavetableAudioFile::writeZnts(const WavetableSampleData& data, ZntsEncoding encoding)
{
    if (!shapeIsValid(data) || data.channels > 8 || data.rootNote < 0 || data.rootNote > 127 || data.recordedPath.size() > 4096
        || data.sampleRate < 1 || data.sampleRate > 1000000)
        return {};
    std::vector<std::uint8_t> out;
    putTag(out, "ZNTS");
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(encoding));
    put16(out, static_cast<std::uint32_t>(data.channels));
    put16(out, static_cast<std::uint32_t>(data.rootNote));
    put32(out, static_cast<std::uint32_t>(data.sampleRate));
    put32(out, static_cast<std::uint32_t>(data.frames));
    put32(out, static_cast<std::uint32_t>(data.recordedPath.size()));
    out.insert(out.end(), data.recordedPath.begin(), data.recordedPath.end());
    if (encoding == ZntsEncoding::flac)
    {
        const auto flac = writeFlac(data, 24);
        if (flac.empty())
            return {};
        out.insert(out.end(), flac.begin(), flac.end());
        return out;
    }
    for (std::int64_t f = 0; f < data.frames; ++f)
        for (int c = 0; c < data.channels; ++c)
        {
            const float v = data.channel(c)[f];
            if (encoding == ZntsEncoding::pcm16)
                put16(out, static_cast<std::uint32_t>(quantise(v, 16)) & 0xffffu);
            else
            {
                std::uint32_t raw;
                std::memcpy(&raw, &v, 4);
                put32(out, raw);
            }
        }
    return out;
}
} // namespace Znt::Osc
