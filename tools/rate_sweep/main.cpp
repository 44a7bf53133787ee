// rate_sweep: measures a stereo render in figures that do not depend on its sample rate, and
// compares a render with a reference render of the same phrase (normally 44.1 kHz): a preset
// must sound like itself at every rate.

#include "engine/oscillators/Fft.h"
#include "tools/common/ToolFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: rate_sweep --reference REF.wav --render FILE.wav --tail SECONDS [options]

Measures both renders (float or 16/24-bit PCM WAV, any rate) and prints one line: "ok" or
"differs", then each figure as name=value, then the names of the checks that failed:
  loud     RMS of each 50 ms window of the phrase, in dB: largest difference (limit 0.5 dB)
           over windows within 40 dB of the loudest where the sound holds (its 10 ms level
           spans under 20 dB: no note starts or ends inside)
  silent   windows with sound in the reference and none in the render
  cent     spectral centroid over 20 Hz..10 kHz: difference in percent
  band     level of the octave bands up to 10 kHz: largest difference in dB
  att20/att60, rel20/rel60
           the time the sound takes to reach -20/-60 dB below its peak, and the time after
           the phrase's end until it falls below -20/-60 dB for good: difference in percent
  ampT/centT
           the period of the loudness and of the centroid's movement (an LFO, a delay's
           echoes): difference in percent ("-" where neither has one)
  dc       the render's mean in dBFS (limit -60)
  click    the largest sample-to-sample step over the render's 99.9th-percentile step
  nonfinite
           NaN or infinite samples

Options:
  --tail SECONDS    time rendered after the phrase's end (both files), for the release times
  --loud-db DB      loudness limit (default 0.5)
  --cent-pct P      centroid limit (default 5)
  --band-db DB      octave band limit (default 1.5)
  --time-pct P      envelope and period limit (default 5)
  --help            show this text

Exit status: 0 when both files were measured (whatever the verdict), 1 on bad input.
)";

struct Audio
{
    double rate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

std::uint32_t le(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

/** Reads a RIFF WAVE file of 32-bit float or 16/24/32-bit PCM samples. */
bool readWav(const std::string& path, Audio& audio, std::string& error)
{
    std::vector<std::uint8_t> d;
    if (!ZntTools::readWholeFile(path, d, error, std::size_t{1} << 31))
        return false;
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0)
    {
        error = path + " is no WAV file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataBytes = 0;
    for (std::size_t at = 12; at + 8 <= d.size();)
    {
        const std::size_t size = le(&d[at + 4], 4);
        const std::size_t body = at + 8, avail = std::min(size, d.size() - body);
        if (std::memcmp(&d[at], "fmt ", 4) == 0 && avail >= 16)
        {
            format = static_cast<int>(le(&d[body], 2));
            channels = static_cast<int>(le(&d[body + 2], 2));
            audio.rate = le(&d[body + 4], 4);
            bits = static_cast<int>(le(&d[body + 14], 2));
            if (format == 0xFFFE && avail >= 26)
                format = static_cast<int>(le(&d[body + 24], 2));
        }
        else if (std::memcmp(&d[at], "data", 4) == 0)
        {
            data = &d[body];
            dataBytes = avail;
        }
        at = body + size + (size & 1);
    }
    const bool isFloat = format == 3 && bits == 32, isPcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    if (data == nullptr || channels < 1 || channels > 8 || !(audio.rate >= 1000) || !(isFloat || isPcm))
    {
        error = path + ": not a float or PCM WAV file with a data chunk";
        return false;
    }
    const int bytes = bits / 8;
    const std::size_t frames = dataBytes / static_cast<std::size_t>(bytes * channels);
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const std::uint8_t* p = data + (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * static_cast<std::size_t>(bytes);
            float x = 0;
            if (isFloat)
            {
                const std::uint32_t bitsValue = le(p, 4);
                std::memcpy(&x, &bitsValue, 4);
            }
            else
            {
                const std::uint32_t raw = le(p, bytes) << (32 - bits);
                x = static_cast<float>(static_cast<std::int32_t>(raw) / 2147483648.0);
            }
            audio.channels[static_cast<std::size_t>(c)][i] = x;
        }
    return true;
}

double toDb(double power) { return 10.0 * std::log10(std::max(power, 1e-20)); }

constexpr double bandTop = 10000.0;
constexpr int bandCount = 9; // octaves below 10 kHz: 19.5..39 Hz up to 5..10 kHz

struct Figures
{
    double rate = 0, seconds = 0;
    std::size_t nonFinite = 0;
    double dcDb = -200;
    std::vector<double> loudDb;  // 50 ms windows
    std::vector<double> envDb;   // 10 ms windows every 2 ms
    double envHop = 0.002;
    double bandDb[bandCount] = {};
    double centroid = 0;
    std::vector<double> centroidTrack;
    double centroidHop = 0;
    double clickRatio = 0;
    double att20 = NAN, att60 = NAN, rel20 = NAN, rel60 = NAN;
    double ampPeriod = NAN, centPeriod = NAN;
    double ampStrength = 0, centStrength = 0;
};

/** The mean power over channels of frames [from, to), from a running sum of squares. */
struct PowerSum
{
    std::vector<double> sum{0.0};
    double mean(std::size_t from, std::size_t to) const
    {
        to = std::min(to, sum.size() - 1);
        return to > from ? (sum[to] - sum[from]) / static_cast<double>(to - from) : 0.0;
    }
};

/** The lag (in seconds) of the strongest repetition of track over minSeconds..maxSeconds, or
    NaN when the track does not repeat clearly (normalised autocorrelation under 0.5); strength
    gets the autocorrelation there. */
double period(const std::vector<double>& track, std::size_t first, std::size_t last, double hop, double minSeconds, double maxSeconds,
              double& strength)
{
    strength = 0;
    if (last <= first)
        return NAN;
    std::vector<double> x(track.begin() + static_cast<std::ptrdiff_t>(first), track.begin() + static_cast<std::ptrdiff_t>(last));
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= static_cast<double>(x.size());
    for (double& v : x)
        v -= mean;
    const std::size_t minLag = std::max<std::size_t>(2, static_cast<std::size_t>(minSeconds / hop));
    const std::size_t maxLag = std::min(x.size() / 2, static_cast<std::size_t>(maxSeconds / hop));
    if (maxLag <= minLag + 2)
        return NAN;
    std::vector<double> r(maxLag + 2, 0.0);
    for (std::size_t lag = minLag - 1; lag <= maxLag + 1 && lag < x.size(); ++lag)
    {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i + lag < x.size(); ++i)
        {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    }
    double best = 0;
    for (std::size_t lag = minLag; lag <= maxLag; ++lag)
        best = std::max(best, r[lag]);
    strength = best;
    if (best < 0.5)
        return NAN;
    // The first peak near the best one: a period's multiples repeat nearly as well.
    for (std::size_t lag = minLag; lag <= maxLag; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            // Parabolic interpolation between the hops.
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1], den = a - 2 * b + c;
            const double offset = den < 0 ? 0.5 * (a - c) / den : 0.0;
            return (static_cast<double>(lag) + offset) * hop;
        }
    return NAN;
}

Figures measure(const Audio& audio, double tail)
{
    Figures f;
    f.rate = audio.rate;
    const std::size_t n = audio.frames();
    const double channels = static_cast<double>(audio.channels.size());
    f.seconds = static_cast<double>(n) / audio.rate;

    PowerSum power;
    power.sum.resize(n + 1, 0.0);
    std::vector<double> mono(n, 0.0);
    for (const auto& ch : audio.channels)
    {
        double mean = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double x = ch[i];
            if (!std::isfinite(x))
            {
                ++f.nonFinite;
                continue;
            }
            mean += x;
            mono[i] += x / channels;
            power.sum[i + 1] += x * x / channels;
        }
        f.dcDb = std::max(f.dcDb, 20.0 * std::log10(std::max(std::fabs(mean / std::max<double>(1.0, static_cast<double>(n))), 1e-10)));
    }
    for (std::size_t i = 0; i < n; ++i)
        power.sum[i + 1] += power.sum[i];

    // Windows placed in seconds, so every rate measures the same stretches of time.
    const auto frameAt = [&](double seconds) { return static_cast<std::size_t>(std::llround(seconds * audio.rate)); };
    for (std::size_t w = 0; frameAt(0.05 * static_cast<double>(w + 1)) <= n; ++w)
        f.loudDb.push_back(toDb(power.mean(frameAt(0.05 * static_cast<double>(w)), frameAt(0.05 * static_cast<double>(w + 1)))));
    for (std::size_t w = 0; frameAt(f.envHop * static_cast<double>(w) + 0.01) <= n; ++w)
    {
        const double start = f.envHop * static_cast<double>(w);
        f.envDb.push_back(toDb(power.mean(frameAt(start), frameAt(start + 0.01))));
    }

    // Envelope times against the loudest 10 ms.
    const double peak = f.envDb.empty() ? -200 : *std::max_element(f.envDb.begin(), f.envDb.end());
    const double phraseEnd = f.seconds - tail;
    for (auto [drop, attack, release] : {std::tuple{20.0, &f.att20, &f.rel20}, std::tuple{60.0, &f.att60, &f.rel60}})
    {
        for (std::size_t w = 0; w < f.envDb.size(); ++w)
            if (f.envDb[w] >= peak - drop)
            {
                *attack = f.envHop * static_cast<double>(w);
                break;
            }
        for (std::size_t w = f.envDb.size(); w-- > 0;)
            if (f.envDb[w] >= peak - drop)
            {
                *release = f.envHop * static_cast<double>(w) + 0.01 - phraseEnd;
                break;
            }
    }

    // Spectrum: Hann frames of 100 ms every 25 ms, placed in seconds and zero-padded to a power
    // of two, power summed per band with Parseval's scaling: a band's level and the centroid's
    // track do not depend on the rate or the transform's size.
    const std::size_t length = frameAt(0.1);
    std::uint32_t size = 256;
    while (size < length)
        size *= 2;
    const auto& fft = Tolvane::Dsp::PlannedFFT::forSize(size);
    std::vector<float> window(length), re(size), im(size);
    double windowPower = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(length)));
        windowPower += static_cast<double>(window[i]) * window[i];
    }
    double bands[bandCount] = {}, weighted = 0, total = 0;
    std::size_t frames = 0;
    f.centroidHop = 0.025;
    for (std::size_t frame = 0;; ++frame, ++frames)
    {
        const std::size_t at = frameAt(f.centroidHop * static_cast<double>(frame));
        if (at + length > n)
            break;
        std::fill(re.begin(), re.end(), 0.0f);
        std::fill(im.begin(), im.end(), 0.0f);
        for (std::size_t i = 0; i < length; ++i)
            re[i] = static_cast<float>(mono[at + i]) * window[i];
        fft.transform(re.data(), im.data(), false);
        double frameWeighted = 0, frameTotal = 0;
        for (std::uint32_t k = 1; k < size / 2; ++k)
        {
            const double hz = k * audio.rate / size;
            if (hz < bandTop / 512 || hz >= bandTop)
                continue;
            const double p = (static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k]) * 2 / (static_cast<double>(size) * windowPower);
            const int band = std::clamp(static_cast<int>(std::floor(std::log2(bandTop / hz))), 0, bandCount - 1);
            bands[bandCount - 1 - band] += p;
            frameWeighted += p * hz;
            frameTotal += p;
        }
        weighted += frameWeighted;
        total += frameTotal;
        f.centroidTrack.push_back(frameTotal > 1e-12 ? frameWeighted / frameTotal : 0.0);
    }
    for (int b = 0; b < bandCount; ++b)
        f.bandDb[b] = toDb(frames > 0 ? bands[b] / static_cast<double>(frames) : 0.0);
    f.centroid = total > 0 ? weighted / total : 0.0;

    // Clicks: the largest step against the render's own steady steps.
    std::vector<float> steps;
    steps.reserve(n * audio.channels.size());
    for (const auto& ch : audio.channels)
        for (std::size_t i = 1; i < n; ++i)
        {
            const float s = std::fabs(ch[i] - ch[i - 1]);
            if (std::isfinite(s) && s > 1e-7f)
                steps.push_back(s);
        }
    if (steps.size() > 1000)
    {
        const float largest = *std::max_element(steps.begin(), steps.end());
        auto nth = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() * 999 / 1000);
        std::nth_element(steps.begin(), nth, steps.end());
        f.clickRatio = *nth > 0 ? largest / *nth : 0.0;
    }

    // Periods over the phrase's sounding part.
    std::size_t first = 0, last = f.envDb.size();
    while (first < last && f.envDb[first] < peak - 20)
        ++first;
    last = std::min(last, static_cast<std::size_t>(std::max(0.0, phraseEnd / f.envHop)));
    std::vector<double> envLinear(f.envDb.size());
    for (std::size_t i = 0; i < envLinear.size(); ++i)
        envLinear[i] = std::pow(10.0, f.envDb[i] / 20);
    f.ampPeriod = period(envLinear, first, last, f.envHop, 0.05, 2.0, f.ampStrength);
    const auto trackAt = [&](double seconds) { return std::min(f.centroidTrack.size(), static_cast<std::size_t>(std::max(0.0, seconds / f.centroidHop))); };
    f.centPeriod = period(f.centroidTrack, trackAt(first * f.envHop), trackAt(phraseEnd), f.centroidHop, 0.08, 2.0, f.centStrength);
    return f;
}

struct Limits
{
    double loudDb = 0.5, centPct = 5, bandDb = 1.5, timePct = 5;
};

std::string number(double v, int digits = 2)
{
    if (std::isnan(v))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

/** Percent difference of a measured time; within the envelope's 2 ms steps counts as equal. */
double timeDifferencePct(double reference, double value, double resolution)
{
    if (std::isnan(reference) || std::isnan(value))
        return std::isnan(reference) && std::isnan(value) ? 0.0 : INFINITY;
    const double d = std::fabs(value - reference);
    if (d <= resolution)
        return 0.0;
    return 100.0 * (d - resolution) / std::max(std::fabs(reference), 0.01);
}

std::string compare(const Figures& ref, const Figures& f, const Limits& limits)
{
    std::string figures, failed;
    const auto add = [&](const std::string& name, const std::string& value, bool bad) {
        figures += " " + name + "=" + value;
        if (bad)
            failed += " " + name;
    };

    const double peakLoud = ref.loudDb.empty() ? -200 : *std::max_element(ref.loudDb.begin(), ref.loudDb.end());
    double worst = 0, worstAt = 0;
    int silent = 0;
    for (std::size_t w = 0; w < std::min(ref.loudDb.size(), f.loudDb.size()); ++w)
    {
        const double r = ref.loudDb[w], v = f.loudDb[w];
        if (r < peakLoud - 40 || r < -80)
            continue;
        // Sound that comes or goes inside the window (a note's first or last milliseconds)
        // moves its RMS by decibels for a shift of a millisecond: the envelope times judge it.
        const auto first = static_cast<std::size_t>(0.05 * static_cast<double>(w) / ref.envHop);
        const auto last = std::min(ref.envDb.size(), static_cast<std::size_t>(0.05 * static_cast<double>(w + 1) / ref.envHop));
        if (first >= last)
            continue;
        const auto [low, high] = std::minmax_element(ref.envDb.begin() + static_cast<std::ptrdiff_t>(first),
                                                     ref.envDb.begin() + static_cast<std::ptrdiff_t>(last));
        if (*high - *low > 20)
            continue;
        if (r > -60 && v < r - 30)
            ++silent;
        if (std::fabs(v - r) > worst)
        {
            worst = std::fabs(v - r);
            worstAt = 0.05 * static_cast<double>(w);
        }
    }
    add("loud", number(worst) + "@" + number(worstAt, 2), worst > limits.loudDb);
    add("silent", std::to_string(silent), silent > 0 || (peakLoud > -80 && f.loudDb.empty()));

    const double cent = ref.centroid > 0 ? 100.0 * (f.centroid - ref.centroid) / ref.centroid : 0.0;
    add("cent", number(cent, 1), std::fabs(cent) > limits.centPct);
    const double loudestBand = *std::max_element(ref.bandDb, ref.bandDb + bandCount);
    double band = 0;
    int bandAt = 0;
    for (int b = 0; b < bandCount; ++b)
        if (ref.bandDb[b] > loudestBand - 30 && std::fabs(f.bandDb[b] - ref.bandDb[b]) > std::fabs(band))
        {
            band = f.bandDb[b] - ref.bandDb[b];
            bandAt = b;
        }
    add("band", number(band) + "@" + number(bandTop / std::pow(2.0, bandCount - 1 - bandAt), 0), std::fabs(band) > limits.bandDb);

    for (auto [name, a, b] : {std::tuple{"att20", ref.att20, f.att20}, std::tuple{"att60", ref.att60, f.att60},
                              std::tuple{"rel20", ref.rel20, f.rel20}, std::tuple{"rel60", ref.rel60, f.rel60}})
    {
        const double pct = timeDifferencePct(a, b, 0.004);
        add(name, number(b, 3) + "/" + number(a, 3), pct > limits.timePct);
    }
    for (auto [name, a, b, hop, strength] :
         {std::tuple{"ampT", ref.ampPeriod, f.ampPeriod, ref.envHop, std::max(ref.ampStrength, f.ampStrength)},
          std::tuple{"centT", ref.centPeriod, f.centPeriod, ref.centroidHop, std::max(ref.centStrength, f.centStrength)}})
    {
        // A period found in one render only is a difference when it repeats strongly there (a
        // weak one comes and goes with the detector's threshold); none in either is none.
        const bool one = std::isnan(a) != std::isnan(b);
        const double pct = timeDifferencePct(a, b, hop);
        add(name, number(b, 3) + "/" + number(a, 3), one ? strength >= 0.8 : pct > limits.timePct);
    }
    add("dc", number(f.dcDb, 0), f.dcDb > -60);
    // A hard edge is as tall at every rate while the steady steps shrink with it.
    const double expectedClick = std::max(ref.clickRatio, 8.0) * std::max(1.0, f.rate / ref.rate);
    add("click", number(f.clickRatio, 1), f.clickRatio > 2 * expectedClick);
    add("nonfinite", std::to_string(f.nonFinite), f.nonFinite > 0);
    return (failed.empty() ? "ok" : "differs") + figures + (failed.empty() ? "" : " |" + failed);
}

bool parseNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(out);
}
} // namespace

int main(int argc, char** argv)
{
    std::string referencePath, renderPath;
    double tail = NAN;
    Limits limits;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help")
        {
            std::fputs(usage, stdout);
            return 0;
        }
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "rate_sweep: %s needs a value (see --help)\n", arg.c_str());
            return 1;
        }
        const char* value = argv[++i];
        double number = 0;
        bool ok = true;
        if (arg == "--reference")
            referencePath = value;
        else if (arg == "--render")
            renderPath = value;
        else if (arg == "--tail" || arg == "--loud-db" || arg == "--cent-pct" || arg == "--band-db" || arg == "--time-pct")
        {
            ok = parseNumber(value, number) && number >= 0;
            double* target = arg == "--tail" ? &tail : arg == "--loud-db" ? &limits.loudDb : arg == "--cent-pct" ? &limits.centPct
                           : arg == "--band-db" ? &limits.bandDb : &limits.timePct;
            *target = number;
        }
        else
        {
            std::fprintf(stderr, "rate_sweep: unknown option %s (see --help)\n", arg.c_str());
            return 1;
        }
        if (!ok)
        {
            std::fprintf(stderr, "rate_sweep: %s needs a number of at least 0\n", arg.c_str());
            return 1;
        }
    }
    if (referencePath.empty() || renderPath.empty() || std::isnan(tail))
    {
        std::fprintf(stderr, "rate_sweep: give --reference, --render and --tail (see --help)\n");
        return 1;
    }
    Audio reference, render;
    std::string error;
    if (!readWav(referencePath, reference, error) || !readWav(renderPath, render, error))
    {
        std::fprintf(stderr, "rate_sweep: %s\n", error.c_str());
        return 1;
    }
    const std::string line = compare(measure(reference, tail), measure(render, tail), limits);
    std::printf("%s\n", line.c_str());
    std::string why;
    if (!ZntTools::finishStandardOutput(why))
    {
        std::fprintf(stderr, "rate_sweep: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
