// leslie_gen: computes the rotating-speaker impulses that ConvolutionLeslie steps through and
// writes them as the WAV file it loads ("tonewheels/leslie760.wav" of the default content).
//
// The rule. A treble horn turns on a rotor; its mouth moves on a circle of radius 0.18 m. For each
// of the 32 rotor angles phi (0 = the mouth facing the listener, one turn in 32 steps), the
// impulse is 512 taps at 48 kHz (the effect runs them at the host's rate), made of:
//   - the direct sound, delayed 40 samples plus the mouth's path change (-25.2 cos phi samples,
//     0.18 m / 343 m/s at 48 kHz), at the horn's directivity 0.25 + 0.75 (1 + cos phi) / 2;
//   - the sound the horn throws at the cabinet's back wall, 150 samples plus 25.2 cos phi late,
//     at 0.45 of the directivity turned away (0.25 + 0.75 (1 - cos phi) / 2);
//   - two side reflections, 70 -/+ 25.2 sin phi samples late, at 0.35 (1 +/- sin phi) / 2;
//   - a diffuse cabinet tail from tap 60 on: a fixed white noise (the same for every angle)
//     falling by e every 120 taps, at 0.06, coloured by the angle (0.7 + 0.3 cos(phi + 0.05 k)).
// Every discrete path lands between taps through an 8-tap Hann-windowed sinc, so neighbouring
// angles differ smoothly; everything is scaled by 2 (the effect feeds a tenth of the input sum).
// Tap k meets the sample k - 1 frames old, so a delay of d samples sits at tap d + 1.
//
// File: mono 32-bit float, 48000 Hz, 32 x 512 frames, one loop over the first 512 frames (the
// "smpl" chunk), which tells the effect the impulse length.

#include "platform/base/AtomicFile.h"
#include "tools/common/ToolFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kPositions = 32;
constexpr int kTaps = 512;
constexpr int kRate = 48000;
constexpr double kPi = 3.141592653589793;
constexpr double kSwing = 25.2;  ///< samples: the mouth's radius over the speed of sound at 48 kHz
constexpr double kScale = 2.0;

/** Adds gain at a fractional delay through an 8-tap Hann-windowed sinc. */
void addPath(std::vector<double>& h, double delay, double gain)
{
    const double at = delay + 1.0; // tap 1 meets the newest sample
    const auto centre = static_cast<int>(std::floor(at));
    for (int k = centre - 3; k <= centre + 4; ++k)
    {
        if (k < 1 || k >= kTaps)
            continue;
        const double x = static_cast<double>(k) - at;
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double window = 0.5 + 0.5 * std::cos(kPi * x / 4.0);
        h[static_cast<std::size_t>(k)] += gain * sinc * window;
    }
}

std::vector<float> impulses()
{
    // The cabinet's noise, one value per tap, from a fixed linear congruential sequence.
    std::vector<double> noise(kTaps, 0.0);
    std::uint32_t state = 760u;
    for (double& v : noise)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(kPositions) * kTaps);
    for (int p = 0; p < kPositions; ++p)
    {
        const double phi = 2.0 * kPi * static_cast<double>(p) / kPositions;
        const double c = std::cos(phi), s = std::sin(phi);
        std::vector<double> h(kTaps, 0.0);
        addPath(h, 40.0 - kSwing * c, 0.25 + 0.75 * (1.0 + c) * 0.5);
        addPath(h, 150.0 + kSwing * c, 0.45 * (0.25 + 0.75 * (1.0 - c) * 0.5));
        addPath(h, 70.0 - kSwing * s, 0.35 * (1.0 + s) * 0.5);
        addPath(h, 70.0 + kSwing * s, 0.35 * (1.0 - s) * 0.5);
        for (int k = 60; k < kTaps; ++k)
            h[static_cast<std::size_t>(k)] += 0.06 * noise[static_cast<std::size_t>(k)] * std::exp(-static_cast<double>(k - 60) / 120.0) *
                                              (0.7 + 0.3 * std::cos(phi + 0.05 * k));
        for (double v : h)
            out.push_back(static_cast<float>(kScale * v));
    }
    return out;
}

void put16(std::string& b, std::uint32_t v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

/** The WAV file: RIFF, "fmt " (IEEE float, mono), "smpl" with one loop over the first impulse,
    then "data". */
std::string wavFile(const std::vector<float>& values)
{
    std::string b;
    const auto dataBytes = static_cast<std::uint32_t>(values.size() * 4);
    b += "RIFF";
    put32(b, 4 + (8 + 16) + (8 + 60) + (8 + dataBytes));
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, 3); // IEEE float
    put16(b, 1);
    put32(b, kRate);
    put32(b, kRate * 4);
    put16(b, 4);
    put16(b, 32);
    b += "smpl";
    put32(b, 60);
    for (std::uint32_t v : {0u, 0u, 1000000000u / kRate, 60u, 0u, 0u, 0u, 1u, 0u})
        put32(b, v); // manufacturer, product, period (ns), root key, fraction, SMPTE, loops 1, extra 0
    for (std::uint32_t v : {0u, 0u, 0u, static_cast<std::uint32_t>(kTaps - 1), 0u, 0u})
        put32(b, v); // cue id, forward loop, start, end (inclusive), fraction, play count
    b += "data";
    put32(b, dataBytes);
    for (float v : values)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        put32(b, bits);
    }
    return b;
}

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: leslie_gen <out.wav>\n"
                 "Writes the rotating-speaker impulses ConvolutionLeslie loads (%d rotor angles of %d taps,\n"
                 "mono float at %d Hz, one loop per impulse) to out.wav, which replaces the file whole.\n"
                 "The default content ships them as tonewheels/leslie760.wav.\n",
                 kPositions, kTaps, kRate);
}

int finishOutput()
{
    std::string error;
    if (ZntTools::finishStandardOutput(error))
        return 0;
    std::fprintf(stderr, "leslie_gen: %s\n", error.c_str());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        usage(stderr);
        return 2;
    }
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h")
    {
        usage(stdout);
        return finishOutput();
    }
    if (arg.empty() || arg[0] == '-')
    {
        std::fprintf(stderr, "leslie_gen: unknown option %s\n", arg.c_str());
        usage(stderr);
        return 2;
    }
    const std::string bytes = wavFile(impulses());
    std::string error;
    if (!Tolvane::writeFileAtomically(arg, bytes, &error))
    {
        std::fprintf(stderr, "leslie_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d impulses of %d taps, %zu bytes\n", arg.c_str(), kPositions, kTaps, bytes.size());
    return finishOutput();
}
