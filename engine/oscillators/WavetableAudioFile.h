#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Znt::Osc
{
/** Decoded audio of a wavetable file, planar: channel c occupies
    samples[c * frames, (c + 1) * frames). */
struct WavetableSampleData
{
    int channels = 0;
    std::int64_t frames = 0;
    double sampleRate = 44100.0;
    /** MIDI note of the recording (".znts" files carry it; plain audio reads as 60). */
    int rootNote = 60;
    /** The sample path recorded in a ".znts" file (empty for plain audio). */
    std::string recordedPath;
    std::vector<float> samples;

    /** Channel c's frames; c must be below channels. */
    [[nodiscard]] const float* channel(int c) const noexcept { return samples.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(frames); }
};

/** Bounds a reader enforces before it allocates, so a small hostile file can never ask
    for a huge buffer. */
struct WavetableReadLimits
{
    /** Largest frames x channels accepted (8 Mi samples = 32 MiB of floats). */
    std::int64_t maxSamples = std::int64_t{1} << 23;
    /** Largest channel count accepted. */
    int maxChannels = 8;
};

/** Readers and writers of the files a wavetable comes from: WAV, FLAC (native and Ogg) and
    the engine's own ".znts" sample files. Every reader takes the whole file as bytes, refuses
    damaged, truncated, oversized or foreign data with a message for the user, never reads
    outside the buffer and never throws.

    ".znts" layout (all integers little-endian):
      0  "ZNTS"
      4  u16 version (1)
      6  u16 encoding: 1 = 16-bit PCM, 2 = 32-bit float, 3 = native FLAC stream
      8  u16 channels (1..8)
     10  u16 root note (0..127)
     12  u32 sample rate in Hz (1..1000000)
     16  u32 frames (at least 1)
     20  u32 length P of the recorded sample path (at most 4096)
     24  P bytes: the recorded sample path (UTF-8, no NUL)
   24+P  audio to the end of the file: interleaved PCM of exactly frames x channels samples,
         or a FLAC stream that decodes to exactly that many channels and frames. */
class WavetableAudioFile
{
public:
    enum class ZntsEncoding : std::uint16_t
    {
        pcm16 = 1,
        float32 = 2,
        flac = 3,
    };
    enum class WavEncoding
    {
        pcm16,
        pcm24,
        float32,
    };

    /** RIFF WAVE: PCM 8/16/24/32-bit, IEEE float 32/64-bit, plain or extensible format.
        Non-finite float samples read as 0. */
    static bool readWav(std::span<const std::uint8_t> bytes, WavetableSampleData& out, std::string& error,
                        const WavetableReadLimits& limits = {});
    /** FLAC, native ("fLaC") or in Ogg ("OggS"), decoded with libFLAC. */
    static bool readFlac(std::span<const std::uint8_t> bytes, WavetableSampleData& out, std::string& error,
                         const WavetableReadLimits& limits = {});
    /** The engine's ".znts" sample file (layout above). */
    static bool readZnts(std::span<const std::uint8_t> bytes, WavetableSampleData& out, std::string& error,
                         const WavetableReadLimits& limits = {});

    /** True for the message of a file refused only for holding more samples than the limits
        allow (it may be well formed). */
    static bool isTooLongError(const std::string& message) noexcept { return message.ends_with(" is too long"); }

    /** File images of data (samples are clipped to -1..1 for the integer encodings).
        Used by tools that make content and by tests. An empty result means data was invalid. */
    static std::vector<std::uint8_t> writeWav(const WavetableSampleData& data, WavEncoding encoding);
    /** 16- or 24-bit FLAC, native or in Ogg. */
    static std::vector<std::uint8_t> writeFlac(const WavetableSampleData& data, int bitsPerSample, bool ogg = false);
    static std::vector<std::uint8_t> writeZnts(const WavetableSampleData& data, ZntsEncoding encoding);
};
} // namespace Znt::Osc
