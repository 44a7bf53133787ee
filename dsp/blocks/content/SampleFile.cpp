#include "dsp/blocks/content/SampleFile.h"

#include "dsp/core/J5ByteOrder.h"
#include "dsp/core/J5SampleConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Olvex::J5M
{
namespace
{
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
/** The highest sample rate a file may state, in Hz: far above any audio rate, so a tool that
    takes fewer says its own range. */
constexpr float maxSampleRate = 10000000.0f;

std::int32_t saturate(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, int32Min, int32Max));
}

std::int32_t truncateToFrame(double v) noexcept
{
    if (!(v == v))
        return 0;
    return saturate(static_cast<std::int64_t>(std::clamp(v, -3.0e9, 3.0e9)));
}

float floatFromBits(std::uint32_t bits) noexcept
{
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double doubleFromBits(std::uint64_t bits) noexcept
{
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

bool isOneOf(std::uint32_t code, std::initializer_list<const char*> codes) noexcept
{
    for (const char* c : codes)
        if (code == ((std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16)
                     | (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]))))
            return true;
    return false;
}
} // namespace

SampleFile::~SampleFile() = default;

// Entry ----

bool SampleFile::read(Sample* target, J5File* source, int thresholdMiB, std::int64_t size, bool floatAccepted, float preview)
{
    if (!target)
        return false;
    sample = target;
    markChunk.reset();
    markChunkSize = 0;
    sustainBeginMarker = sustainEndMarker = 0;
    beats = 0.0f;
    acceptFloat = floatAccepted ? 1 : 0;
    previewSeconds = preview;
    depth = 0;
    declaredFrames = -1;
    wavContainer = false;
    dataTaken = false;
    bool result = false;
    try
    {
        const bool walked = parse(source, thresholdMiB, size);
        if (walked || std::strcmp(messageText, "File is corrupt") == 0)
            result = finishSample();
    }
    catch (const std::bad_alloc&)
    {
        replaceMessage("Out of memory");
        result = false;
    }
    markChunk.reset();
    if (!result)
    {
        sample->setData(nullptr, 0); // a refused file leaves no partial data behind
        sample->format = 0;
    }
    return result;
}

bool SampleFile::holdsAudio() const noexcept
{
    return sample->getData() != nullptr;
}

bool SampleFile::finishSample()
{
    resolveMarkers();
    Sample& s = *sample;
    if (beats * s.sampleRate > 0.0f && s.frames > 0)
    {
        s.tempo = 60.0f * beats * s.sampleRate / static_cast<float>(s.frames);
        if (s.slices)
        {
            for (std::int32_t i = 0; i < s.sliceCount; ++i)
                s.slices[static_cast<std::size_t>(i)].beat = beats / static_cast<float>(s.frames) * static_cast<float>(s.slices[static_cast<std::size_t>(i)].frame);
            s.slices[static_cast<std::size_t>(s.sliceCount)] = Sample::Slice{s.frames, beats};
        }
    }
    if (s.sliceCount > 0 && s.loopLength == 0)
        s.loopEnd = s.loopLength = s.frames;

    // A rate the players could not divide by is no audio, nor one far above any audio rate: a
    // player steps through the frames one at a time, so a header's 10^30 Hz never ended a step.
    const bool rateUsable = std::isfinite(s.sampleRate) && s.sampleRate > 0.0f && s.sampleRate <= maxSampleRate;
    if (!rateUsable && holdsAudio())
        setMessage("Unknown data format");
    const bool result = holdsAudio() && s.frames > 0 && s.format > 0 && s.channels > 0 && rateUsable;

    // Repairs that keep the result.
    if (s.loopEnd > s.frames || s.loopEnd < 0)
    {
        s.loopEnd = std::clamp(s.loopEnd, 0, std::max(s.frames, 0));
        setMessage("Invalid loop end");
    }
    if (s.loopLength > s.loopEnd || s.loopLength < 0)
    {
        s.loopLength = std::clamp(s.loopLength, 0, s.loopEnd);
        setMessage("Invalid loop length");
    }
    return result;
}

// Chunks ----

bool SampleFile::onChunk(std::uint32_t formType, std::uint32_t id, std::int64_t size, std::int64_t dataOffset)
{
    const bool wav = formType == fourCC("WAVE") || formType == fourCC("wave");
    const bool aiff = formType == fourCC("AIFF") || formType == fourCC("AIFC");
    const bool caf = formType == fourCC("caff");
    wavContainer = wavContainer || wav;

    // The data was decoded with the format read before it; a later format chunk must not change
    // the channel count or depth it is described by.
    if (dataTaken && (id == fourCC("fmt ") || id == fourCC("COMM") || id == fourCC("desc")))
        return true;

    // Chunks read whole: small fixed records, checked against their size by each reader.
    auto whole = [&](auto reader) -> bool {
        const std::uint8_t* p = readBytes(size, dataOffset);
        if (!p)
        {
            setCorrupt();
            return false;
        }
        return (this->*reader)(p, size);
    };

    if (id == fourCC("data") && (wav || caf))
    {
        if (caf)
        {
            // The edit count comes first.
            if (size < 4)
            {
                setCorrupt();
                return false;
            }
            position = dataOffset + 4;
            return readData(size - 4);
        }
        position = dataOffset;
        return readData(size);
    }
    if (wav)
    {
        if (id == fourCC("fmt "))
            return whole(&SampleFile::readFormat);
        if (id == fourCC("smpl"))
            return whole(&SampleFile::readSampler);
        if (id == fourCC("acid"))
            return whole(&SampleFile::readAcid);
    }
    if (aiff)
    {
        if (id == fourCC("COMM"))
        {
            const std::uint8_t* p = readBytes(size, dataOffset);
            if (!p)
            {
                setCorrupt();
                return false;
            }
            return readCommon(p, size, formType == fourCC("AIFC"));
        }
        if (id == fourCC("SSND"))
        {
            const std::uint8_t* p = readBytes(std::min<std::int64_t>(size, 8), dataOffset);
            if (!p || size < 8)
            {
                setCorrupt();
                return false;
            }
            const std::int64_t offset = get32(p);
            if (offset > size - 8)
            {
                setCorrupt();
                return false;
            }
            position = dataOffset + 8 + offset;
            return readData(size - 8 - offset);
        }
        if (id == fourCC("INST"))
            return whole(&SampleFile::readInstrument);
        if (id == fourCC("MARK"))
        {
            if (!markChunk)
            {
                markChunk = readBytesCopy(size, dataOffset);
                markChunkSize = markChunk ? size : 0;
            }
            return true;
        }
        if (id == fourCC("basc"))
            return whole(&SampleFile::readBeats);
        if (id == fourCC("trns"))
            return whole(&SampleFile::readTransients);
    }
    if (caf)
    {
        if (id == fourCC("desc"))
            return whole(&SampleFile::readDescription);
        if (id == fourCC("inst"))
            return whole(&SampleFile::readCafInstrument);
        if (id == fourCC("mark"))
            return whole(&SampleFile::readCafMarkers);
    }
    if (id == fourCC("minf"))
    {
        sample->hasMinf = 1;
        return true;
    }
    if (id == fourCC("Kpaf"))
    {
        auto copy = readBytesCopy(size, dataOffset);
        if (!copy)
        {
            setCorrupt();
            return false;
        }
        sample->privateChunk = std::move(copy);
        sample->privateChunkSize = saturate(size);
        return readPrivate(sample->privateChunk.get(), size);
    }
    if (id == fourCC("olvx"))
    {
        setMessage("Unsupported Ravelform file");
        return false;
    }
    return ChunkParser::onChunk(formType, id, size, dataOffset);
}

bool SampleFile::readFormat(const std::uint8_t* p, std::int64_t size)
{
    if (size < 16)
        return false; // refused without a message: no usable WAV
    int tag = get16(p);
    const std::int32_t channels = get16(p + 2);
    const std::uint32_t rate = get32(p + 4);
    const int blockAlign = get16(p + 12);
    int bits = (p[14] + 7) & ~7;
    if (tag != 1 && tag != 3 && tag != 0xFFFE)
    {
        setMessage("Unsupported format (%d)", static_cast<int>(static_cast<std::int16_t>(tag)));
        return false;
    }
    if (bits == 24 && channels > 0 && blockAlign == 4 * channels)
    {
        bits = 32;
        tag = 3;
    }
    const bool accepted = bits == 8 || bits == 16 || bits == 24 || ((bits == 32 || bits == 64) && tag != 1);
    if (!accepted)
    {
        setMessage("Unsupported bit depth (%d)", bits);
        return false;
    }
    sample->channels = channels;
    sample->sampleRate = static_cast<float>(rate);
    depth = bits;
    return true;
}

bool SampleFile::readSampler(const std::uint8_t* p, std::int64_t size)
{
    if (size < 32)
    {
        setCorrupt();
        return false;
    }
    Sample& s = *sample;
    s.rootKey = static_cast<std::int32_t>(get32(p + 12));
    s.tune = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(get32(p + 16))) * 0x1p-32);
    if (s.tune < 0.0f)
        s.rootKey = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.rootKey) + 1u);
    if (get32(p + 28) != 0)
    {
        if (size < 56)
        {
            setCorrupt();
            return false;
        }
        const std::int64_t start = get32(p + 44);
        const std::int64_t end = get32(p + 48);
        s.loopEnd = saturate(end + 1);
        s.loopLength = saturate(end - start + 1);
        s.loopFraction = static_cast<float>(static_cast<double>(get32(p + 52)) * 0x1p-32);
    }
    return true;
}

bool SampleFile::readAcid(const std::uint8_t* p, std::int64_t size)
{
    if (size < 24)
    {
        setCorrupt();
        return false;
    }
    const std::uint32_t flags = get32(p);
    const float tempo = floatFromBits(get32(p + 20));
    if (tempo < 1000.0f && tempo > 20.0f && (flags & 4) != 0)
        sample->tempo = tempo;
    if ((flags & 2) != 0)
    {
        sample->rootKey = get16(p + 4) & 0x7F;
        const float tune = floatFromBits(get32(p + 8));
        sample->tune = std::isfinite(tune) ? tune : 0.0f;
    }
    return true;
}

bool SampleFile::readCommon(const std::uint8_t* p, std::int64_t size, bool aifc)
{
    if (size < (aifc ? 22 : 18))
    {
        setCorrupt();
        return false;
    }
    sample->channels = get16(p);
    declaredFrames = get32(p + 2);
    sample->frames = saturate(declaredFrames);
    int bits = ((get16(p + 6) & 0xFF) + 7) & ~7;
    const int exponent = get16(p + 8);
    const std::uint32_t mantissa = (std::uint32_t{p[10]} << 16) | (std::uint32_t{p[11]} << 8) | p[12];
    sample->sampleRate = static_cast<float>(std::ldexp(static_cast<double>(mantissa), exponent - 16406));
    if (!aifc)
    {
        // Plain AIFF data is integer: 32- and 64-bit integers are not supported.
        if (bits == 32 || bits == 64)
        {
            setMessage("Unsupported bit depth (%d)", bits);
            return false;
        }
        depth = bits;
        return true;
    }
    const std::uint32_t compression = getCode(p + 18);
    if (isOneOf(compression, {"fl32", "FL32"}))
        bits = 32;
    else if (isOneOf(compression, {"fl64", "FL64"}))
        bits = 64;
    else if (isOneOf(compression, {"sowt"}))
    {
        bits = -bits;
        if (bits != -16 && bits != -24)
        {
            setMessage("Unsupported bit depth (%d)", bits);
            return false;
        }
    }
    else if (isOneOf(compression, {"NONE", "in24", "raw ", "twos"}))
    {
        if (bits != 16 && bits != 24)
        {
            setMessage("Unsupported bit depth (%d)", bits);
            return false;
        }
    }
    else
    {
        setMessage("Unsupported data format (%4.4s)", reinterpret_cast<const char*>(p + 18));
        return false;
    }
    depth = bits;
    return true;
}

bool SampleFile::readInstrument(const std::uint8_t* p, std::int64_t size)
{
    if (size < 10)
    {
        setCorrupt();
        return false;
    }
    sample->rootKey = p[0];
    sample->tune = static_cast<float>(static_cast<std::int8_t>(p[1])) * 0.01f;
    if (get16(p + 8) == 1)
    {
        if (size < 14)
        {
            setCorrupt();
            return false;
        }
        sustainBeginMarker = get16(p + 10);
        sustainEndMarker = get16(p + 12);
    }
    return true;
}

bool SampleFile::readBeats(const std::uint8_t* p, std::int64_t size)
{
    if (size < 16)
    {
        setCorrupt();
        return false;
    }
    const int note = get16(p + 8);
    if (note != 0 && sample->rootKey == 0)
        sample->rootKey = note + 12;
    const int beatUnit = get16(p + 14);
    beats = beatUnit != 0 ? static_cast<float>(get16(p + 6)) * 4.0f / static_cast<float>(beatUnit) : 0.0f;
    return true;
}

bool SampleFile::readTransients(const std::uint8_t* p, std::int64_t size)
{
    if (sample->sliceCount > 0)
        return true;
    if (size < 76)
    {
        setCorrupt();
        return false;
    }
    const std::int32_t count = get16(p + 74);
    if (80 + 24 * std::int64_t{count} - 20 > size && count > 0)
    {
        setCorrupt();
        return false;
    }
    auto slices = std::make_unique<Sample::Slice[]>(static_cast<std::size_t>(count) + 1);
    for (std::int32_t i = 0; i < count; ++i)
        slices[static_cast<std::size_t>(i)].frame = static_cast<std::int32_t>(get32(p + 80 + 24 * i));
    sample->slices = std::move(slices);
    sample->sliceCount = count;
    return true;
}

bool SampleFile::readDescription(const std::uint8_t* p, std::int64_t size)
{
    if (size < 32)
    {
        setCorrupt();
        return false;
    }
    const double rate = doubleFromBits(get64(p));
    sample->sampleRate = std::isfinite(rate) && std::fabs(rate) < 1e9 ? static_cast<float>(rate) : 0.0f;
    if (getCode(p + 8) != fourCC("lpcm"))
    {
        setMessage("Unsupported data format (%4.4s)", reinterpret_cast<const char*>(p + 8));
        return false;
    }
    const std::uint32_t flags = get32(p + 12);
    sample->channels = static_cast<std::int32_t>(get32(p + 24));
    int bits = p[31];
    const bool isFloat = (flags & 1) != 0;
    const bool accepted = bits == 16 || bits == 24 || ((bits == 32 || bits == 64) && isFloat);
    if (!accepted)
    {
        setMessage("Unsupported bit depth (%d)", bits);
        return false;
    }
    if ((flags & 2) != 0)
        bits = -bits;
    depth = bits;
    return true;
}

bool SampleFile::readCafInstrument(const std::uint8_t* p, std::int64_t size)
{
    if (size < 4)
    {
        setCorrupt();
        return false;
    }
    const float note = floatFromBits(get32(p));
    if (!std::isfinite(note) || std::fabs(note) > 1.0e6f)
        return true;
    const float whole = std::trunc(note);
    float fraction = note - whole;
    auto key = static_cast<std::int32_t>(whole);
    if (fraction > 0.5f)
    {
        key += 1;
        fraction -= 1.0f;
    }
    sample->rootKey = key;
    sample->tune = fraction;
    return true;
}

bool SampleFile::readCafMarkers(const std::uint8_t* p, std::int64_t size)
{
    if (size < 8)
    {
        setCorrupt();
        return false;
    }
    const std::int64_t count = get32(p + 4);
    if (count > (size - 8) / 28)
    {
        setCorrupt();
        return false;
    }
    std::int32_t start = -1;
    for (std::int64_t i = 0; i < count; ++i)
    {
        const std::uint8_t* m = p + 8 + 28 * i;
        const std::int32_t frame = truncateToFrame(doubleFromBits(get64(m + 4)));
        if (getCode(m) == fourCC("slen"))
            sample->loopEnd = frame;
        else if (getCode(m) == fourCC("slbg"))
            start = frame;
    }
    if (start >= 0 && start < sample->loopEnd)
        sample->loopLength = sample->loopEnd - start;
    return true;
}

bool SampleFile::readPrivate(const std::uint8_t* p, std::int64_t size)
{
    std::int64_t at = 0;
    while (at + 4 <= size)
    {
        const std::uint32_t tag = getCode(p + at);
        if (tag == 0)
            break;
        if (at + 8 > size)
        {
            setCorrupt();
            return false;
        }
        const std::int64_t payloadSize = std::int64_t{p[at + 4]} | (std::int64_t{p[at + 5]} << 8) | (std::int64_t{p[at + 6]} << 16)
                                         | (std::int64_t{p[at + 7]} << 24);
        const std::uint8_t* payload = p + at + 8;
        if (payloadSize > size - at - 8)
        {
            setCorrupt();
            return false;
        }
        if (tag == fourCC("PitA"))
        {
            // Stored little-endian: swapped only on a big-endian host.
            sample->addChunk(static_cast<std::int32_t>(tag), static_cast<std::int32_t>(payloadSize), payload, hostIsBigEndian != 0);
            sample->privateChunk.reset();
            sample->privateChunkSize = 0;
            break;
        }
        at += 8 + payloadSize; // "StPi" and unknown records are skipped
    }
    return true;
}

void SampleFile::resolveMarkers()
{
    if (!markChunk || sustainBeginMarker == sustainEndMarker || markChunkSize < 2)
        return;
    const std::uint8_t* p = markChunk.get();
    const int count = get16(p) & 0xFF;
    std::int64_t at = 2;
    std::int64_t begin = -1, end = -1;
    for (int i = 0; i < count; ++i)
    {
        if (at + 7 > markChunkSize)
        {
            setCorrupt(); // the markers that fit stay resolved
            break;
        }
        const int id = get16(p + at);
        const std::int64_t framePosition = get32(p + at + 2);
        const int length = p[at + 6];
        if (id == sustainBeginMarker)
            begin = framePosition;
        if (id == sustainEndMarker)
            end = framePosition;
        at += 8 + (length / 2) * 2;
    }
    if (end >= 0)
    {
        sample->loopEnd = saturate(end);
        if (begin >= 0 && begin < end)
            sample->loopLength = saturate(end - begin);
    }
}

// Audio data ----

std::int64_t SampleFile::prepareData(std::int64_t size)
{
    Sample& s = *sample;
    const std::int64_t channels = s.channels;
    if (channels * depth == 0 || channels < 0)
    {
        setMessage("Unknown data format");
        return -1;
    }
    if (depth < 0)
        depth = -depth;
    const std::int64_t blockBytes = channels * depth / 8;
    const std::int64_t present = size / blockBytes;
    s.frames = saturate(s.frames == 0 ? present : std::min<std::int64_t>(s.frames, present));
    if (s.frames < 0)
        s.frames = 0;
    s.bitDepth = static_cast<std::uint8_t>(depth);
    if (depth >= 32 && !acceptFloat)
    {
        setMessage("Unsupported bit depth (%d)", depth);
        return -1;
    }
    if (previewSeconds > 0.0f && s.sampleRate != 0.0f)
    {
        const double keep = static_cast<double>(previewSeconds) * s.sampleRate;
        if (keep >= 0.0 && keep < static_cast<double>(s.frames))
        {
            const auto kept = static_cast<std::int32_t>(keep);
            s.framesNotLoaded = s.frames - kept;
            s.frames = kept;
        }
    }
    return s.frames;
}

bool SampleFile::readData(std::int64_t size)
{
    const bool negated = depth < 0;
    bool swap = fileIsBigEndian != hostIsBigEndian;
    if (negated)
        swap = !swap;
    const std::int64_t frames = prepareData(size);
    if (frames < 0)
        return false;
    dataTaken = true;
    Sample& s = *sample;
    const std::int64_t values = frames * s.channels;
    const std::int64_t start = position;

    switch (depth)
    {
        case 8:
        {
            const std::uint8_t* in = readBytes(values, start);
            std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(std::max<std::int64_t>(2 * values, 1))]);
            if (!in)
            {
                setCorrupt();
                return false;
            }
            auto* out = block.get();
            for (std::int64_t i = 0; i < values; ++i)
            {
                // WAV 8-bit data is unsigned (offset 128); AIFF, AIFC and CAF define it as signed.
                const auto v = wavContainer ? static_cast<std::int16_t>((in[i] * 256) ^ 0x8000)
                                            : static_cast<std::int16_t>(static_cast<std::int8_t>(in[i]) * 256);
                std::memcpy(out + 2 * i, &v, 2);
            }
            s.setData(block.release(), saturate(2 * values));
            s.format = 16;
            return true;
        }
        case 16:
        {
            auto block = readBytesCopy(size, start);
            if (!block)
            {
                setCorrupt();
                return false;
            }
            if (swap)
                swapBytes16(block.get(), values);
            s.setData(block.release(), saturate(size));
            s.format = 16;
            return true;
        }
        case 24:
        {
            const std::uint8_t* in = readBytes(3 * values, start);
            if (!in)
            {
                setCorrupt();
                return false;
            }
            std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(std::max<std::int64_t>(4 * values, 4))]);
            int24ToFloat(reinterpret_cast<float*>(block.get()), in, values, fileIsBigEndian && !negated);
            s.setData(block.release(), saturate(4 * values));
            s.format = 32;
            return true;
        }
        case 32:
        {
            auto block = readBytesCopy(size, start);
            if (!block)
            {
                setCorrupt();
                return false;
            }
            if (swap)
                swapBytes32(block.get(), size / 4);
            if (values > 0)
            {
                float last;
                std::memcpy(&last, block.get() + 4 * (values - 1), 4);
                if (!(last > -10.0f && last < 10.0f))
                    std::memset(block.get() + 4 * (values - 1), 0, 4);
            }
            s.setData(block.release(), saturate(size));
            s.format = 32;
            return true;
        }
        case 64:
        {
            const std::uint8_t* in = readBytes(8 * values, start);
            if (!in)
            {
                setCorrupt();
                return false;
            }
            std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(std::max<std::int64_t>(4 * values, 4))]);
            auto* out = reinterpret_cast<float*>(block.get());
            for (std::int64_t i = 0; i < values; ++i)
            {
                std::uint8_t bytes[8];
                std::memcpy(bytes, in + 8 * i, 8);
                if (swap)
                    std::reverse(bytes, bytes + 8);
                double v;
                std::memcpy(&v, bytes, 8);
                out[i] = static_cast<float>(v);
            }
            s.setData(block.release(), saturate(4 * values));
            s.format = 32;
            return true;
        }
        default:
            return true; // another depth: no data, so the read fails
    }
}

bool SampleFileReadDataLater::readData(std::int64_t size)
{
    const bool negated = depth < 0;
    bool swap = fileIsBigEndian != hostIsBigEndian;
    if (negated)
        swap = !swap;
    const std::int64_t start = position;
    const std::int64_t frames = prepareData(size);
    if (frames < 0)
        return false;
    dataTaken = true;
    dataOffset = start;
    dataSize = frames * sample->channels * depth / 8;
    dataByteOrderFlag = depth == 24 ? static_cast<std::uint8_t>(fileIsBigEndian && !negated) : static_cast<std::uint8_t>(swap);
    sample->format = static_cast<std::int8_t>(depth <= 64 ? depth : 0);
    return true;
}
} // namespace Olvex::J5M
