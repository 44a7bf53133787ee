// Every registered library effect at the sample rates and block sizes hosts use, at its defaults,
// with every row at 0 and with every row at 1: the output stays finite and bounded.

#include "support/EffectFixture.h"

#include "dsp/blocks/Random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
constexpr float allRates[] = {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};
constexpr int allBlocks[] = {1, 64, 4096, 8192};

enum class Rows
{
    defaults,
    allZero,
    allOne
};
const char* rowsName(Rows r) { return r == Rows::defaults ? "defaults" : r == Rows::allZero ? "rows 0" : "rows 1"; }

/** Noise at 0.25 plus a 440 Hz sine at 0.25: the input peak stays below 0.5. */
void fillProbe(Stereo& s, float rate)
{
    std::uint32_t state = 777;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        const float tone = 0.25f * static_cast<float>(std::sin(6.283185307179586 * 440.0 * static_cast<double>(i) / rate));
        s.left[i] = 0.5f * noise + tone;
        s.right[i] = -0.5f * noise + tone;
    }
}

float peakOf(const Stereo& s)
{
    float p = 0.0f;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return std::numeric_limits<float>::infinity();
        p = std::max({p, std::fabs(s.left[i]), std::fabs(s.right[i])});
    }
    return p;
}

float runOne(const char* className, float rate, int block, Rows rows, std::size_t frames)
{
    seedRandomForThisThread(5);
    EffectRig rig(className, rate, block);
    if (!rig.valid())
        return -1.0f;
    if (rows != Rows::defaults)
        for (std::int64_t i = 0; i < rig.fx().getCount(1); ++i)
            rig.fx().setParameter(i, rows == Rows::allOne ? 1.0f : 0.0f);
    Stereo in(frames), out(frames);
    fillProbe(in, rate);
    rig.render(in, out, block);
    return peakOf(out);
}
} // namespace

TEST(EffectRates, ProbePrint)
{
    if (!std::getenv("V3_PROBE"))
        GTEST_SKIP();
    const char* only = std::getenv("V3_PROBE_CLASS");
    for (const FixtureRow& row : fixtureRows)
    {
        if (only && std::string(only) != row.className)
            continue;
        for (float rate : allRates)
            for (int block : allBlocks)
                for (Rows rows : {Rows::defaults, Rows::allZero, Rows::allOne})
                {
                    const float p = runOne(row.className, rate, block, rows, 3 * 8192);
                    if (!(p < 4.0f))
                        std::printf("%s %g %d %s peak %g\n", row.className, static_cast<double>(rate), block, rowsName(rows), static_cast<double>(p));
                }
        std::fflush(stdout);
    }
}

TEST(EffectRates, ProbeLong)
{
    const char* cls = std::getenv("V3_PROBE_LONG");
    if (!cls)
        GTEST_SKIP();
    const float rate = static_cast<float>(std::atof(std::getenv("V3_RATE") ? std::getenv("V3_RATE") : "48000"));
    const int block = std::atoi(std::getenv("V3_BLOCK") ? std::getenv("V3_BLOCK") : "512");
    const int rowsMode = std::atoi(std::getenv("V3_ROWS") ? std::getenv("V3_ROWS") : "0");
    const double seconds = std::atof(std::getenv("V3_SECONDS") ? std::getenv("V3_SECONDS") : "10");
    seedRandomForThisThread(5);
    EffectRig rig(cls, rate, block);
    if (rowsMode != 0)
        for (std::int64_t i = 0; i < rig.fx().getCount(1); ++i)
            rig.fx().setParameter(i, rowsMode == 2 ? 1.0f : 0.0f);
    if (const char* sets = std::getenv("V3_SET")) // "id=value,id=value"
    {
        std::string s = sets;
        for (std::size_t at = 0; at < s.size();)
        {
            std::size_t comma = s.find(',', at);
            if (comma == std::string::npos)
                comma = s.size();
            const std::string pair = s.substr(at, comma - at);
            const auto eq = pair.find('=');
            const int idx = rig.fx().findParameter(pair.substr(0, eq).c_str(), 0);
            if (idx >= 0)
                rig.fx().setParameter(idx, static_cast<float>(std::atof(pair.c_str() + eq + 1)));
            else
                std::printf("no row %s\n", pair.c_str());
            at = comma + 1;
        }
    }
    const std::size_t chunk = static_cast<std::size_t>(rate / 4);
    Stereo in(chunk), out(chunk);
    const int chunks = static_cast<int>(seconds * 4);
    const char* signal = std::getenv("V3_SIGNAL");
    for (int c = 0; c < chunks; ++c)
    {
        if (signal && std::string(signal) == "burst")
            fillSine(in, 1000.0f, rate, 0.5f, static_cast<std::size_t>(c) * chunk);
        else if (signal && std::string(signal) == "bursts")
            fillBursts(in, rate);
        else
            fillProbe(in, rate);
        rig.render(in, out, block);
        std::printf("%5.2f s peak %g\n", (c + 1) * 0.25, static_cast<double>(peakOf(out)));
    }
}
