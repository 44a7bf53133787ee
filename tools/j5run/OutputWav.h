#pragma once

#include <string>
#include <vector>

namespace J5Run
{
/** Writes channels of equal length as a 32-bit float WAV file through the DSP library's
    J5WavWriter, which replaces path only once the whole file is written. factChunk selects the
    18-byte format chunk with a "fact" chunk (the processed output) over the 16-byte chunk alone
    (impulse responses). Non-finite samples are written as 0. False with error set when the
    temporary file cannot be created or a write fails. */
bool writeFloatWav(const std::string& path, const std::vector<const std::vector<float>*>& channels, int sampleRate, bool factChunk,
                   std::string& error);
} // namespace J5Run
