#include "ModulationRig.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/Sample.h"
#include "dsp/core/J5File.h"
#include "dsp/effects/modulation/ConvolutionLeslie.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
/** A patch stand-in that offers its content cache under the effect's key. */
struct CacheParent : xvDSP_Parent
{
    const void* getData(std::int32_t key, std::int64_t* outSize) override
    {
        if (outSize)
            *outSize = key == ConvolutionLeslie::contentCacheKey ? 8 : 0;
        return key == ConvolutionLeslie::contentCacheKey ? &cache : nullptr;
    }
    /** Shares a mono float sample under the impulse path: frames values, loop length loop. */
    void addImpulses(const std::vector<float>& values, std::int32_t loop)
    {
        auto* sample = new Sample(ConvolutionLeslie::impulsePath);
        const auto bytes = static_cast<std::int32_t>(values.size() * sizeof(float));
        auto* block = new std::uint8_t[static_cast<std::size_t>(bytes > 0 ? bytes : 4)];
        if (bytes > 0)
            std::memcpy(block, values.data(), static_cast<std::size_t>(bytes));
        sample->setFrames(block, bytes, 32, static_cast<std::int32_t>(values.size()), 1);
        sample->loopLength = loop;
        sample->loopEnd = loop;
        cache.addItem(sample, true, false);
    }
    ContentCache cache;
};

/** Opens content paths below one folder, as a patch's content root does. */
struct FolderPathHandler : J5PathHandler
{
    static inline std::string root;
    int resolvePath(char*, int) override { return 0; }
    J5File* openFile(const char* path) override { return Olvex::J5M::openFile((root + "/" + path).c_str(), 0); }
    const char* lookupVariable(const char*) override { return nullptr; }
};

/** Installs FolderPathHandler for the scope; caches made meanwhile read below root. */
struct FolderContent
{
    explicit FolderContent(const std::string& folder)
    {
        FolderPathHandler::root = folder;
        setPathHandlerFactory([](ContentCache*) -> J5PathHandler* { return new FolderPathHandler; });
    }
    ~FolderContent() { setPathHandlerFactory(nullptr); }
};

/** Writes a mono float WAV of frames values under the impulse path below folder. */
void writeImpulseFile(const std::string& folder, std::int32_t frames)
{
    std::filesystem::create_directories(std::filesystem::path(folder) / "tonewheels");
    Sample sample(nullptr);
    const auto bytes = frames * static_cast<std::int32_t>(sizeof(float));
    auto* block = new std::uint8_t[static_cast<std::size_t>(bytes)];
    std::vector<float> values(static_cast<std::size_t>(frames), 0.0f);
    values[1] = 1.0f;
    std::memcpy(block, values.data(), static_cast<std::size_t>(bytes));
    sample.setFrames(block, bytes, 32, frames, 1);
    sample.sampleRate = 48000.0f;
    ASSERT_TRUE(writeSampleAsWav(sample, (folder + "/" + ConvolutionLeslie::impulsePath).c_str(), false, false));
}

struct LeslieRig
{
    explicit LeslieRig(CacheParent* parent) : fx(parent, nullptr)
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    void run(Stereo& in, Stereo& out, bool silent = false)
    {
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(in.left.size()); done += 512)
        {
            std::uint64_t flags = silent ? xvProcessFlags::inputSilent : 0;
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, in.left.size() - done), &flags, done);
        }
    }
    xvStreamInfo info;
    ConvolutionLeslie fx;
};
} // namespace

TEST(ConvolutionLeslie, WithoutAPatchHostItIsInert)
{
    LeslieRig rig(nullptr);
    EXPECT_FALSE(rig.fx.hasImpulses());
    Stereo in(2048), out(2048, 0.25f);
    fillNoise(in, 0.5f);
    rig.run(in, out);
    EXPECT_EQ(out.left, std::vector<float>(2048, 0.25f));
    EXPECT_EQ(out.right, std::vector<float>(2048, 0.25f));
}

TEST(ConvolutionLeslie, RefusesImpulsesItCannotHold)
{
    const struct
    {
        std::int32_t frames, loop;
        bool accepted;
        std::int32_t length, count;
        const char* what;
    } cases[] = {
        {12, 4, true, 4, 3, "three impulses of four"},
        {1024, 0, true, 1024, 1, "no loop: the whole sample is one impulse"},
        {1025, 0, false, 0, 0, "a whole sample longer than the history"},
        {4096, 2048, false, 0, 0, "a loop longer than the history"},
        {0, 0, false, 0, 0, "an empty sample"},
        {10, 20, false, 0, 0, "a loop longer than the sample"},
        {13, 4, true, 4, 3, "a partial last impulse is left out"},
    };
    for (const auto& c : cases)
    {
        CacheParent parent;
        parent.addImpulses(std::vector<float>(static_cast<std::size_t>(c.frames), 0.01f), c.loop);
        {
            LeslieRig rig(&parent);
            EXPECT_EQ(rig.fx.hasImpulses(), c.accepted) << c.what;
            EXPECT_EQ(rig.fx.getImpulseLength(), c.length) << c.what;
            EXPECT_EQ(rig.fx.getImpulseCount(), c.count) << c.what;
            Stereo in(1024), out(1024, 0.5f);
            fillNoise(in, 0.5f);
            rig.run(in, out);
            EXPECT_TRUE(allFinite(out)) << c.what;
            if (!c.accepted)
            {
                EXPECT_EQ(out.left, std::vector<float>(1024, 0.5f)) << c.what << ": buffers changed";
            }
        }
    }
}

TEST(ConvolutionLeslie, SpeedZeroIsAFixedConvolutionAddedToTheOutput)
{
    CacheParent parent;
    // Impulse 0 passes the newest sample (h[1] = 1); impulse 1 would pass the one before.
    parent.addImpulses({0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, 4);
    LeslieRig rig(&parent);
    rig.fx.setParameter(0, 0.0f);
    Stereo in(4096), out(4096);
    fillNoise(in, 0.5f);
    Stereo result = in; // in place: input plus effect
    rig.run(result, result);
    EXPECT_EQ(rig.fx.getPosition(), 0.0f);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        const float wet = 0.1f * (in.left[i] + in.right[i]);
        ASSERT_NEAR(result.left[i], in.left[i] + wet, 2e-6f) << i;
        ASSERT_NEAR(result.right[i], in.right[i] + wet, 2e-6f) << i;
    }
}

TEST(ConvolutionLeslie, FullSpeedStepsThroughTheImpulsesAndWraps)
{
    CacheParent parent;
    parent.addImpulses(std::vector<float>(5 * 8, 0.0f), 8);
    LeslieRig rig(&parent);
    rig.fx.setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(rig.fx.getSpeed(), 10.0f * 6.0f / 48000.0f); // 10 (N + 1) / fs
    const auto turnsFrom = [](float position, float expected) {
        const float d = std::fabs(position - expected);
        return std::min(d, 5.0f - d);
    };
    const struct
    {
        std::size_t frames;
        float expected; ///< position after the frames, modulo 5
    } steps[] = {{48000, 0.0f}, {4000, 0.0f}, {2000, 2.5f}, {800, 3.5f}};
    for (const auto& step : steps)
    {
        Stereo in(step.frames), out(step.frames);
        fillNoise(in, 0.5f);
        rig.run(in, out);
        EXPECT_GE(rig.fx.getPosition(), 0.0f);
        EXPECT_LT(rig.fx.getPosition(), 5.0f);
        EXPECT_LT(turnsFrom(rig.fx.getPosition(), step.expected), 0.01f) << step.frames;
    }
}

TEST(ConvolutionLeslie, ReadsItsImpulsesFromTheContentFileAndRefusesOneTooLong)
{
    const struct
    {
        std::int32_t frames; ///< 0: a file that is not audio
        bool accepted;
    } cases[] = {{512, true}, {1024, true}, {1025, false}, {0, false}};
    for (const auto& c : cases)
    {
        V3Test::TempFolder folder;
        if (c.frames > 0)
            writeImpulseFile(folder.str(), c.frames);
        else
            V3Test::writeFile(folder / ConvolutionLeslie::impulsePath, "not a sound file");
        const FolderContent content(folder.str());
        CacheParent parent;
        LeslieRig rig(&parent);
        EXPECT_EQ(rig.fx.hasImpulses(), c.accepted) << c.frames;
        if (!c.accepted)
            continue;
        EXPECT_EQ(rig.fx.getImpulseLength(), c.frames);
        EXPECT_EQ(rig.fx.getImpulseCount(), 1);
        Stereo in(2048), out(2048);
        fillNoise(in, 0.5f);
        rig.run(in, out); // h[1] = 1: the newest sample at 0.1 of the sum, added
        for (std::size_t i = 0; i < in.left.size(); ++i)
            ASSERT_NEAR(out.left[i], 0.1f * (in.left[i] + in.right[i]), 2e-6f) << i;
    }
}

TEST(ConvolutionLeslie, TheShippedImpulsesTurnTheSound)
{
    // The default content's impulses, read through a content cache as the owners read them.
    const FolderContent content(V3Test::sourceDir() + "/content");
    CacheParent parent;
    LeslieRig rig(&parent);
    ASSERT_TRUE(rig.fx.hasImpulses()) << "no impulses in content/" << ConvolutionLeslie::impulsePath;
    EXPECT_EQ(rig.fx.getImpulseLength(), 512);
    EXPECT_EQ(rig.fx.getImpulseCount(), 32);

    // A steady tone at full speed: the added sound swells and fades as the horn turns (about
    // 10 turns a second), while at speed 0 it holds one level.
    const auto swing = [&rig](float speed) {
        rig.fx.setParameter(0, speed);
        rig.fx.setStreamInfo(&rig.info);
        Stereo in(48000), out(48000);
        fillSine(in, 1000.0f, 48000.0f, 0.25f);
        rig.run(in, out);
        float lowest = 1e9f, highest = 0.0f;
        for (std::size_t from = 4800; from + 480 <= out.left.size(); from += 480) // 10 ms windows
        {
            float p = 0.0f;
            for (std::size_t i = from; i < from + 480; ++i)
                p = std::max(p, std::fabs(out.left[i]));
            lowest = std::min(lowest, p);
            highest = std::max(highest, p);
        }
        EXPECT_GT(highest, 0.05f) << "the impulses add next to nothing";
        EXPECT_LT(highest, 1.0f) << "the impulses add far more than the input";
        return highest / std::max(lowest, 1e-9f);
    };
    EXPECT_LT(swing(0.0f), 1.05f);
    EXPECT_GT(swing(1.0f), 1.5f);
}
