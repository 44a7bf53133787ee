#pragma once

#include "platform/base/AtomicFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZntRender
{
/** Sample format of a written WAV file. */
enum class WavFormat
{
    pcm16,  ///< 16-bit integer, clipped to ±1
    float32 ///< 32-bit IEEE float
};

/** Writes a stereo WAV file of equally long left and right channels at a sample rate (Hz).
    The file is complete or not there: it is written beside the target and renamed over it at
    the end, so a failure leaves an older file as it was. Returns false and sets error when the
    file cannot be written (full disk included) or is too large for WAV. */
bool writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int sampleRate,
                    WavFormat format, std::string& error);

/** A stereo WAV file written block by block, so a long render never holds all its audio.
    The blocks go to a temporary file beside path; finish() writes the sizes into the header and
    renames it over path. Destroyed without a successful finish(), it leaves path untouched.
    Non-finite samples are written as 0. */
class WavStreamWriter
{
public:
    WavStreamWriter(const std::string& path, int sampleRate, WavFormat format);

    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    /** False when the temporary file could not be created (see error()). */
    [[nodiscard]] bool isOpen() const noexcept { return file.isOpen() && failure.empty(); }

    /** Appends frames of the two channels. False (and every later call false) after a failure:
        a write error, or a file that would pass the 4 GiB of WAV. */
    bool write(const float* left, const float* right, std::size_t frames);

    /** Completes the header and puts the file in place. False with error() on failure. */
    [[nodiscard]] bool finish();

    /** Frames written so far. */
    [[nodiscard]] std::uint64_t framesWritten() const noexcept { return frames; }

    /** What failed, with the path. */
    [[nodiscard]] const std::string& error() const noexcept { return failure.empty() ? file.error() : failure; }

private:
    Tolvane::AtomicFileWriter file;
    WavFormat format;
    int sampleRate;
    std::uint64_t frames = 0;
    std::string failure;
    std::vector<std::uint8_t> buffer;
};
} // namespace ZntRender
