#pragma once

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
    Returns false and sets error when the file cannot be written or is too large for WAV. */
bool writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int sampleRate,
                    WavFormat format, std::string& error);
} // namespace ZntRender
