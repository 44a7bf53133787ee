#include "AnalysisModes.h"

#include "dsp/blocks/analysis/Chromagram.h"
#include "dsp/blocks/analysis/FftInPlace.h"
#include "dsp/blocks/analysis/PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace J5Run
{
using namespace Olvex::J5M;

bool printPitchCsv(const std::vector<float>& mono, float rate, std::FILE* out)
{
    constexpr int frame = 1024, hop = 512;
    const int minLag = std::max(1, static_cast<int>(rate / 1000.0f));
    const int endLag = std::max(minLag + 1, static_cast<int>(rate / 50.0f));
    PitchDetector detector;
    detector.setSize(frame, endLag);
    bool ok = std::fprintf(out, "frame,seconds,period,confidence\n") > 0;
    const std::size_t span = static_cast<std::size_t>(endLag - 1 + frame);
    for (std::size_t start = 0, index = 0; ok && start + span <= mono.size(); start += hop, ++index)
    {
        float confidence = 0.0f;
        const float period = detector.detectPeriod(mono.data() + start, minLag, endLag, &confidence);
        ok = std::fprintf(out, "%zu,%.6f,%.3f,%.4f\n", index, static_cast<double>(start) / rate, period, confidence) > 0;
    }
    return ok;
}

bool printChromaCsv(const std::vector<float>& mono, float rate, std::FILE* out)
{
    constexpr int n = 4096, hop = 2048;
    static const char* const classes[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    std::vector<float> data(2 * n), magnitude(n / 2 + 1), window(n);
    for (int i = 0; i < n; ++i)
        window[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / n));
    const double binWidth = static_cast<double>(rate) / n;
    const int firstBin = static_cast<int>(std::ceil(27.5 / binWidth)); // from the lowest piano key
    const int lastBin = std::min(n / 2, static_cast<int>(5000.0 / binWidth));
    Chromagram chroma;
    bool ok = std::fputs("frame,seconds", out) >= 0;
    for (const char* c : classes)
        ok = ok && std::fprintf(out, ",%s", c) > 0;
    ok = ok && std::fputs(",triad\n", out) >= 0;
    for (std::size_t start = 0, index = 0; ok && start + n <= mono.size(); start += hop, ++index)
    {
        for (int i = 0; i < n; ++i)
        {
            data[2 * static_cast<std::size_t>(i)] = mono[start + static_cast<std::size_t>(i)] * window[static_cast<std::size_t>(i)];
            data[2 * static_cast<std::size_t>(i) + 1] = 0.0f;
        }
        fftInPlace(data.data(), n, false);
        for (int b = 0; b <= n / 2; ++b)
            magnitude[static_cast<std::size_t>(b)] = std::hypot(data[2 * static_cast<std::size_t>(b)], data[2 * static_cast<std::size_t>(b) + 1]);
        chroma.accumulate(magnitude.data(), firstBin, lastBin, binWidth);
        const bool heard = chroma.normalize() > 0.0f;
        ok = std::fprintf(out, "%zu,%.6f", index, static_cast<double>(start) / rate) > 0;
        for (int c = 0; ok && c < 12; ++c)
            ok = std::fprintf(out, ",%.4f", chroma.getBin(c)) > 0;
        bool minor = false;
        const int root = chroma.detectChord(&minor);
        ok = ok && (heard ? std::fprintf(out, ",%s-%s\n", classes[root], minor ? "min" : "Maj") : std::fprintf(out, ",\n")) > 0;
    }
    return ok;
}
} // namespace J5Run
