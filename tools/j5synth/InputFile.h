#pragma once

#include <string>
#include <vector>

namespace J5SynthInput
{
/** The audio file at path as two channels of float frames at rate (a mono file fills both, another
    rate is resampled linearly); false with error set when it cannot be read. Never throws on a
    malformed file. */
bool loadInput(const std::string& path, double rate, std::vector<float>& left, std::vector<float>& right, std::string& error);
} // namespace J5SynthInput
