#pragma once

#include <string>
#include <vector>

namespace J5SynthInput
{
/** Largest input file read, in bytes. */
inline constexpr long long kMaxInputBytes = 256ll << 20;
/** Sample rates an input file may have, in Hz. */
inline constexpr double kMinRate = 1000.0;
inline constexpr double kMaxRate = 768000.0;
/** Longest input in frames at the render's rate (46 minutes at 48 kHz). */
inline constexpr double kMaxFrames = 134217728.0;

/** The audio file at path as two channels of float frames at rate (a mono file fills both, another
    rate is resampled linearly); false with error set when it cannot be read, is larger than
    kMaxInputBytes, has a rate outside kMinRate..kMaxRate or would be longer than kMaxFrames. Never throws on a malformed file. */
bool loadInput(const std::string& path, double rate, std::vector<float>& left, std::vector<float>& right, std::string& error);
} // namespace J5SynthInput
