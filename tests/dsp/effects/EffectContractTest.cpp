// The contract every registered library effect keeps, run over the fixture's table of classes.

#include "support/EffectFixture.h"

#include "dsp/blocks/Random.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstring>
#include <limits>
#include <set>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
/** Flush-to-zero and denormals-are-zero off for the scope, so denormal output shows. */
struct DenormalsVisible
{
    DenormalsVisible() : saved(_mm_getcsr()) { _mm_setcsr(saved & ~0x8040u); }
    ~DenormalsVisible() { _mm_setcsr(saved); }
    unsigned saved;
};

struct CountingObserver : xvObserver
{
    explicit CountingObserver(int& n) : count(n) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t, const void*, std::int32_t, float) override
    {
        if (kind == parameterSet)
            ++count;
    }
    int& count;
};

const std::int32_t meterKeys[] = {fourCC("imtl"), fourCC("imtr"), fourCC("omtl"), fourCC("omtr"), fourCC("iRMt"), fourCC("RMmt"),
                                  fourCC("rmet"), fourCC("gmet"), fourCC("lmet"), fourCC("envF"), 5, 9};

void runDenormalSoak(double seconds)
{
    const DenormalsVisible visible;
    for (const FixtureRow& row : fixtureRows)
    {
        SCOPED_TRACE(row.className);
        EffectRig rig(row.className);
        ASSERT_TRUE(rig.valid());
        Stereo in(512), out(512);
        in.left[0] = in.right[0] = 1.0f; // an impulse, then silence
        const auto blocks = static_cast<int>(seconds * 48000.0 / 512.0);
        bool subnormal = false;
        for (int b = 0; b < blocks && !subnormal; ++b)
        {
            rig.render(in, out, 512);
            subnormal = anySubnormal(out);
            in.left[0] = in.right[0] = 0.0f;
        }
        EXPECT_FALSE(subnormal) << "a subnormal output value";
    }
}
} // namespace

TEST(EffectContract, EveryRegisteredClassIsInTheFixtureTable)
{
    std::set<std::string> rows;
    for (const FixtureRow& row : fixtureRows)
        rows.insert(row.className);
    for (const EffectEntry& e : registeredEffects())
        EXPECT_TRUE(rows.count(e.className)) << e.className << " has no row in fixtureRows";
    EXPECT_EQ(findEffect("NoSuchEffect"), nullptr);
}

TEST(EffectContract, SteadyStateAllocatesNothing)
{
    for (const FixtureRow& row : fixtureRows)
    {
        SCOPED_TRACE(row.className);
        EffectRig rig(row.className);
        Stereo in(512), out(512);
        fillSine(in, 440.0f, 48000.0f);
        rig.render(in, out, 512);
        const std::int64_t n = rig.fx().getCount(1);
        std::int64_t size = 0;
        const V3Test::AllocationCounter counter;
        for (int b = 0; b < 24; ++b)
        {
            for (std::int64_t i = 0; i < n; ++i)
                rig.fx().setParameter(i, std::fmod(0.37f * static_cast<float>(b + i), 1.0f));
            rig.render(in, out, 512);
            for (std::int32_t key : meterKeys)
                (void)rig.fx().getData(key, &size);
            if (b % 8 == 7)
                rig.fx().setStreamInfo(&rig.info); // a clear that keeps the sizes
        }
        EXPECT_EQ(counter.count(), 0u);
    }
}

TEST(EffectContract, ImpulseThenSilenceGivesNoSubnormalOutput) { runDenormalSoak(2.0); }

TEST(EffectContract, SoakImpulseThenSilenceFor100Seconds) { runDenormalSoak(100.0); }

TEST(EffectContract, NonFiniteInputIsContainedAndClearedBySetStreamInfo)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (const FixtureRow& row : fixtureRows)
        for (float value : bad)
        {
            SCOPED_TRACE(std::string(row.className) + " fed " + std::to_string(value));
            EffectRig rig(row.className);
            Stereo in(512, value), out(512);
            in.right.assign(512, 0.25f); // one channel bad, the other not
            rig.render(in, out, 512);
            rig.render(in, out, 128);
            rig.fx().setStreamInfo(&rig.info);
            Stereo sine(48000), result(48000);
            fillSine(sine, 220.0f, 48000.0f);
            rig.render(sine, result, 512);
            EXPECT_TRUE(allFinite(result)) << "output not finite after setStreamInfo";
        }
}

TEST(EffectContract, SameSeedGivesBitIdenticalOutput)
{
    for (const FixtureRow& row : fixtureRows)
    {
        SCOPED_TRACE(row.className);
        Stereo in(24000);
        std::uint32_t s = 12345;
        for (std::size_t i = 0; i < in.left.size(); ++i)
        {
            s = s * 1664525u + 1013904223u;
            in.left[i] = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
            in.right[i] = -in.left[i];
        }
        Stereo a(24000), b(24000);
        seedRandomForThisThread(99);
        EffectRig first(row.className);
        first.render(in, a, 512);
        seedRandomForThisThread(99);
        EffectRig second(row.className);
        second.render(in, b, 512);
        EXPECT_EQ(0, std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)));
    }
}

TEST(EffectContract, InPlaceEqualsSeparateBuffersAndLongCallsSplit)
{
    for (const FixtureRow& row : fixtureRows)
    {
        if (row.addsToOutput)
            continue;
        SCOPED_TRACE(row.className);
        Stereo in(9600);
        fillBursts(in, 48000.0f);
        for (int block : {1, 512})
        {
            // Each run starts from the same random seed, for the classes that draw noise.
            Stereo separate(9600), inPlace = in;
            seedRandomForThisThread(7);
            EffectRig a(row.className);
            a.render(in, separate, block);
            seedRandomForThisThread(7);
            EffectRig b(row.className);
            b.render(inPlace, inPlace, block);
            EXPECT_EQ(separate.left, inPlace.left) << "block " << block;
            EXPECT_EQ(separate.right, inPlace.right) << "block " << block;
        }
        if (row.silencesLongCalls)
            continue;
        // A call longer than the prepared block renders as prepared-size chunks, each at its own
        // song position, as a host would give calls of that size.
        Stereo longOut(9600), refOut(9600);
        seedRandomForThisThread(7);
        EffectRig chunked(row.className, 48000.0f, 256);
        chunked.processOnce(in, longOut, 9600, false);
        seedRandomForThisThread(7);
        EffectRig reference(row.className, 48000.0f, 256);
        for (std::int64_t done = 0; done < 9600; done += 256)
        {
            std::uint64_t flags = 0;
            reference.info.songPosition = static_cast<double>(done) * reference.info.beatsPerSample;
            reference.fx().process(in.channels(), refOut.channels(), std::min<std::int64_t>(256, 9600 - done), &flags, done);
        }
        EXPECT_EQ(longOut.left, refOut.left);
        EXPECT_EQ(longOut.right, refOut.right);
    }
}

TEST(EffectContract, TailRuleSkipsSilenceOnceTheTailIsUsedUp)
{
    constexpr int block = 480;
    for (const FixtureRow& row : fixtureRows)
    {
        if (row.addsToOutput)
            continue;
        SCOPED_TRACE(row.className);
        EffectRig rig(row.className, 48000.0f, block);
        Stereo silent(block), out(block, 7.0f);
        if (row.settlesAfterPrepare) // the glide left by setStreamInfo renders until it settles
        {
            int settling = 0;
            while (settling < 400 && !(rig.processOnce(silent, out, block, true) & xvProcessFlags::outputSilent))
                ++settling;
            ASSERT_LT(settling, 400) << "the glide after setStreamInfo never settled";
            out = Stereo(block, 7.0f);
        }
        // Right after setStreamInfo a silent block is skipped and the outputs stay untouched.
        std::uint64_t flags = rig.processOnce(silent, out, block, true);
        EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
        EXPECT_EQ(out.left[0], 7.0f);
        EXPECT_EQ(out.right[block - 1], 7.0f);

        const auto tail = rig.fx().getTailLength();
        EXPECT_NEAR(static_cast<double>(tail), row.tailSeconds * 48000.0, 1.0);
        Stereo loud(block);
        fillSine(loud, 1000.0f, 48000.0f);
        flags = rig.processOnce(loud, out, block, false);
        EXPECT_FALSE(flags & xvProcessFlags::outputSilent);
        int rendered = 0;
        const int limit = row.noiseTailSeconds > 0.0 ? static_cast<int>(row.noiseTailSeconds * 48000.0 / block) : 1000;
        while (rendered < limit && !(rig.processOnce(silent, out, block, true) & xvProcessFlags::outputSilent))
            ++rendered;
        if (row.noiseTailSeconds > 0.0)
        {
            EXPECT_GE(rendered, (tail + block - 1) / block) << "fell silent before the tail";
            EXPECT_LT(rendered, limit) << "never fell silent";
        }
        else if (row.tailFollowsOutput) // rendering goes on while the output sounds, then stops
            EXPECT_TRUE(rendered >= (tail + block - 1) / block && rendered < 1000) << rendered << " silent blocks rendered";
        else
            EXPECT_EQ(rendered, (tail + block - 1) / block) << "silent blocks rendered after the input fell silent";
    }
}

TEST(EffectContract, OutOfRangeIndexAndNonFiniteValuesAreIgnored)
{
    for (const FixtureRow& row : fixtureRows)
    {
        SCOPED_TRACE(row.className);
        EffectRig rig(row.className);
        int notified = 0;
        rig.fx().setObserver(new CountingObserver(notified));
        const std::int64_t n = rig.fx().getCount(1);
        const float before = rig.fx().getParameter(0);
        rig.fx().setParameter(n, 0.3f);
        rig.fx().setParameter(n + 1000, 0.3f);
        rig.fx().setParameter(-1, 0.3f);
        rig.fx().setParameter(0, std::numeric_limits<float>::quiet_NaN());
        rig.fx().setParameter(0, std::numeric_limits<float>::infinity());
        EXPECT_EQ(notified, row.notifiesAnyIndex ? 3 : 0) << "out-of-range indices told; non-finite values never";
        EXPECT_EQ(rig.fx().getParameter(0), before);
        if (n > 0) // classes without parameters have no row 0 to limit
        {
            rig.fx().setParameter(0, 1.5f);
            EXPECT_EQ(rig.fx().getParameter(0), 1.0f);
            rig.fx().setParameter(0, -0.5f);
            EXPECT_EQ(rig.fx().getParameter(0), 0.0f);
        }
        std::int64_t size = 99;
        EXPECT_EQ(rig.fx().getData(fourCC("zzzz"), &size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_FALSE(rig.fx().setData(fourCC("zzzz"), nullptr, 0));
    }
}
