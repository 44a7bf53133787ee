#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace V3TestHost
{
/** Writes interleaved audio as a RIFF WAVE file: 16-bit PCM (clipped to -1..1, rounded) or
    32-bit IEEE float. Returns false with error set when the file cannot be written. */
bool writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate, int bits,
              std::string& error);
} // namespace V3TestHost
