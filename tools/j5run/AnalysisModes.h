#pragma once

#include <cstdio>
#include <vector>

namespace J5Run
{
/** Per frame of 1024 samples (hop 512) of a mono signal: the pitch detector's period in
    samples over lags from rate / 1000 to rate / 50, as CSV "frame,seconds,period,confidence".
    Returns false when writing fails. */
bool printPitchCsv(const std::vector<float>& mono, float rate, std::FILE* out);

/** Per frame of 4096 samples (hop 2048): the normalised chromagram of the Hann-windowed
    spectrum and the triad it names, as CSV "frame,seconds,C,Db,...,B,triad". */
bool printChromaCsv(const std::vector<float>& mono, float rate, std::FILE* out);
} // namespace J5Run
