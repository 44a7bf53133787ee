#include "kernel/IVoice.h"
#include "kernel/IVoiceProvider.h"
#include "kernel/VoiceManager.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace Tolvane;

namespace
{
/** Owner whose published manager the voices take their serial numbers from. */
struct TestOwner : IVoiceProvider
{
    PublishedPtr<IVoiceManager> slot;
    IVoice* noteOn(std::uint8_t, std::int8_t, std::uint8_t, IVoice*) noexcept override { return nullptr; }
    void noteOffVoice(IVoice*) noexcept override {}
    IVoice* popFreeVoice() noexcept override { return nullptr; }
    PublishedPtr<IVoiceManager>& voiceManagerSlot() noexcept override { return slot; }
};

/** Adds a constant per channel while its gate is on; after note-off it renders releaseFrames
    more frames, then ends. Records the velocities of its note-offs. */
struct TestVoice : IVoiceWithFadeout
{
    explicit TestVoice(IVoiceProvider* owner) : IVoiceWithFadeout(owner) { noteOffVelocities.reserve(1024); }
    int channels = 2;
    int releaseFrames = 1 << 30;
    int released = 0;
    std::vector<int> noteOffVelocities;
    std::vector<IVoice*> subVoices;
    float bend = -1.0f;
    int resets = 0;

    int getNumOutputChannels() const noexcept override { return channels; }
    bool render(float**, float** outputs, int offset, int count) noexcept override
    {
        for (int c = 0; c < channels; ++c)
            for (int i = offset; i < offset + count; ++i)
                outputs[c][i] += static_cast<float>(c + 1);
        if (!gate)
            released += count;
        return released < releaseFrames;
    }
    void noteOff(std::uint8_t ch, std::uint8_t k, std::uint8_t v) noexcept override
    {
        IVoiceWithFadeout::noteOff(ch, k, v);
        noteOffVelocities.push_back(v);
    }
    void pitchBend(std::uint8_t, float value) noexcept override { bend = value; }
    void reset() noexcept override { ++resets; }
    void addSubVoice(IVoice* v) noexcept override { subVoices.push_back(v); }
    void removeSubVoice(IVoice* v) noexcept override { std::erase(subVoices, v); }
    void forgetVoice(IVoice* v) noexcept override { std::erase(subVoices, v); }
};

struct CountingManager : VoiceManager<TestVoice>
{
    using VoiceManager<TestVoice>::VoiceManager;
    std::vector<IVoice*> limitHits;
    void onVoiceLimitReached(IVoice* voice) noexcept override { limitHits.push_back(voice); }
};

TestVoice* asTest(IVoice* v) { return static_cast<TestVoice*>(v); }

/** A two-channel block of frames samples. */
struct Buffers
{
    std::vector<float> left, right;
    float* channels[2];
    explicit Buffers(int frames) : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)), channels{left.data(), right.data()} {}
};
} // namespace

TEST(VoiceManagerTest, VoiceLimitIsHalfThePoolExceptForOne)
{
    TestOwner owner;
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {256, 128}, {0, 0}};
    for (const auto& [pool, limit] : cases)
        EXPECT_EQ(VoiceManager<TestVoice>(&owner, 2, pool).getVoiceLimit(), limit) << pool;
}

TEST(VoiceManagerTest, LimitHookFiresOnThe129thNoteAndTheVoiceStillStarts)
{
    TestOwner owner;
    CountingManager manager(&owner, 2, 256);
    for (int i = 0; i < 128; ++i)
        ASSERT_NE(manager.noteOn(static_cast<std::uint8_t>(i), 100, 0, nullptr), nullptr);
    EXPECT_TRUE(manager.limitHits.empty());
    IVoice* v = manager.noteOn(5, 100, 1, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(manager.limitHits.size(), 1u);
    EXPECT_EQ(manager.limitHits[0], v);
    EXPECT_EQ(manager.getNumActiveVoices(), 129);
    EXPECT_TRUE(v->getGate());
}

TEST(VoiceManagerTest, EmptyPoolGivesNoVoiceWithoutStealing)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 1);
    ASSERT_NE(manager.noteOn(60, 100, 0, nullptr), nullptr);
    EXPECT_EQ(manager.noteOn(61, 100, 0, nullptr), nullptr);
    EXPECT_EQ(manager.getNumActiveVoices(), 1);
}

TEST(VoiceManagerTest, NoteOnStartsTheVoiceAndTakesSerialsFromTheOwnersManager)
{
    TestOwner owner;
    owner.slot.publish(std::make_unique<VoiceManager<TestVoice>>(&owner, 2, 4));
    IVoiceManager& manager = *owner.slot.writerView();

    TestVoice parent(&owner);
    auto* a = asTest(manager.noteOn(60, 100, 3, &parent));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getKey(), 60);
    EXPECT_EQ(a->getVelocity(), 100);
    EXPECT_EQ(a->getChannel(), 3);
    EXPECT_TRUE(a->getGate());
    EXPECT_EQ(a->getParentVoice(), &parent);
    EXPECT_EQ(parent.subVoices, std::vector<IVoice*>{a});
    EXPECT_EQ(a->getNoteOnSerial(), 1);

    // Velocity 0 (or below) starts a voice and ends it at once with the negated velocity.
    auto* b = asTest(manager.noteOn(61, 0, 3, nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->getGate());
    EXPECT_EQ(b->noteOffVelocities, std::vector<int>{0});
    EXPECT_EQ(b->getNoteOnSerial(), 2);
    EXPECT_EQ(b->getNoteOffSerial(), 3);
    auto* c = asTest(manager.noteOn(62, -5, 3, nullptr));
    EXPECT_EQ(c->noteOffVelocities, std::vector<int>{5});

    // Releasing detaches the voice from its parent.
    manager.killAllVoices(false);
    EXPECT_TRUE(parent.subVoices.empty());
    EXPECT_EQ(a->getParentVoice(), nullptr);
}

TEST(VoiceManagerTest, SustainPedalDefersNoteOffsOfItsChannel)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 8);
    auto* held = asTest(manager.noteOn(60, 100, 0, nullptr));
    auto* zeroVelocity = asTest(manager.noteOn(62, 100, 0, nullptr));
    auto* otherChannel = asTest(manager.noteOn(60, 100, 1, nullptr));
    auto* stillDown = asTest(manager.noteOn(64, 100, 0, nullptr));

    manager.setSustain(0, true);
    manager.setSustain(0, true); // pressing twice changes nothing
    manager.noteOff(60, 30, 0);
    manager.noteOff(62, 0, 0);
    manager.noteOff(60, 40, 1);
    EXPECT_FALSE(held->getGate());
    EXPECT_TRUE(held->noteOffVelocities.empty());
    EXPECT_EQ(held->getPendingReleaseVelocity(), 30);
    EXPECT_EQ(zeroVelocity->getPendingReleaseVelocity(), 1); // 0 is remembered as 1
    EXPECT_EQ(otherChannel->noteOffVelocities, std::vector<int>{40});

    manager.setSustain(0, false);
    EXPECT_EQ(held->noteOffVelocities, std::vector<int>{30});
    EXPECT_EQ(zeroVelocity->noteOffVelocities, std::vector<int>{1});
    EXPECT_TRUE(stillDown->noteOffVelocities.empty());
    EXPECT_TRUE(stillDown->getGate());
    EXPECT_EQ(held->getPendingReleaseVelocity(), 0);

    // Without the pedal only voices whose gate is on get the note-off.
    manager.noteOff(60, 50, 0);
    EXPECT_EQ(held->noteOffVelocities, std::vector<int>{30});
    manager.setSustain(16, true); // out of range: ignored
    EXPECT_FALSE(manager.isSustained(16));
}

TEST(VoiceManagerTest, AllNotesOffAndPitchBendReachTheirChannels)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 8);
    manager.setSustain(0, true);
    auto* a = asTest(manager.noteOn(60, 100, 0, nullptr));
    auto* b = asTest(manager.noteOn(61, 100, 1, nullptr));

    manager.pitchBend(1, 0.75f);
    EXPECT_EQ(a->bend, -1.0f);
    EXPECT_EQ(b->bend, 0.75f);

    manager.allNotesOff(1);
    EXPECT_TRUE(a->noteOffVelocities.empty());
    EXPECT_EQ(b->noteOffVelocities, std::vector<int>{127});
    manager.allNotesOff(-1); // every channel, pedal ignored
    EXPECT_EQ(a->noteOffVelocities, std::vector<int>{127});
    EXPECT_EQ(b->noteOffVelocities, (std::vector<int>{127, 127}));
}

TEST(VoiceManagerTest, KillAllVoicesDeferredKeepsThemListedUntilTheNextRender)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 8);
    Buffers buffers(16);
    manager.noteOn(60, 100, 0, nullptr);
    manager.noteOn(61, 100, 0, nullptr);

    manager.killAllVoices(true);
    EXPECT_EQ(manager.getNumActiveVoices(), 2);
    EXPECT_FALSE(manager.renderReplacing(nullptr, buffers.channels, 0, 16));
    EXPECT_EQ(manager.getNumActiveVoices(), 0);
    EXPECT_EQ(buffers.left[0], 0.0f); // released without rendering
    EXPECT_EQ(manager.getNumFreeVoices(), 8);

    manager.noteOn(62, 100, 0, nullptr);
    manager.killAllVoices(false);
    EXPECT_EQ(manager.getNumActiveVoices(), 0);
    EXPECT_EQ(manager.getNumFreeVoices(), 8);
}

TEST(VoiceManagerTest, RenderReleasesEndedVoicesAndReusesTheLastReleasedFirst)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 4);
    Buffers buffers(8);
    auto* a = asTest(manager.noteOn(60, 100, 0, nullptr));
    auto* b = asTest(manager.noteOn(61, 100, 0, nullptr));
    auto* c = asTest(manager.noteOn(62, 100, 0, nullptr));
    a->releaseFrames = 4;
    b->releaseFrames = 4;
    manager.noteOff(60, 0, 0);
    manager.noteOff(61, 0, 0);

    // Both released voices end in this render; c (moved into a's slot) is still rendered.
    EXPECT_TRUE(manager.renderReplacing(nullptr, buffers.channels, 2, 4));
    EXPECT_EQ(manager.getNumActiveVoices(), 1);
    EXPECT_EQ(manager.getVoice(0), c);
    EXPECT_EQ(buffers.left[1], 0.0f);
    EXPECT_EQ(buffers.left[2], 3.0f);
    EXPECT_EQ(buffers.right[5], 6.0f);
    EXPECT_EQ(buffers.left[6], 0.0f);

    // Last in, first out: b was released after a.
    EXPECT_EQ(manager.noteOn(63, 100, 0, nullptr), b);
    EXPECT_EQ(manager.noteOn(64, 100, 0, nullptr), a);
    EXPECT_EQ(manager.getLastVoice(), a);
}

TEST(VoiceManagerTest, MonoVoiceIsCopiedIntoTheSecondChannel)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 2);
    Buffers buffers(4);
    asTest(manager.noteOn(60, 100, 0, nullptr))->channels = 1;
    manager.renderReplacing(nullptr, buffers.channels, 0, 4);
    EXPECT_EQ(buffers.left, (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(buffers.right, (std::vector<float>{1, 1, 1, 1}));
}

TEST(VoiceManagerTest, FadingCountAndReleaseFinishedVoices)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 4);
    Buffers buffers(4);
    auto* a = asTest(manager.noteOn(60, 100, 0, nullptr));
    manager.noteOn(61, 100, 0, nullptr);
    a->startFadeout(0.25f);
    manager.renderReplacing(nullptr, buffers.channels, 0, 4);
    EXPECT_EQ(manager.getFadingCount(), 1);

    a->startFadeout(0.0f); // ends at once
    manager.releaseFinishedVoices();
    EXPECT_EQ(manager.getNumActiveVoices(), 1);
    EXPECT_NE(manager.getVoice(0), a);
}

TEST(VoiceManagerTest, ReleaseFromManagerRemovesTheVoiceFromTheOwnersCurrentManager)
{
    TestOwner owner;
    owner.slot.publish(std::make_unique<VoiceManager<TestVoice>>(&owner, 2, 4));
    IVoiceManager& manager = *owner.slot.writerView();
    IVoice* a = manager.noteOn(60, 100, 0, nullptr);
    IVoice* b = manager.noteOn(61, 100, 0, nullptr);
    a->releaseFromManager();
    EXPECT_EQ(manager.getNumActiveVoices(), 1);
    EXPECT_EQ(manager.getVoice(0), b);
    a->releaseFromManager(); // no longer listed: nothing happens
    EXPECT_EQ(manager.getNumFreeVoices(), 3);
}

TEST(VoiceManagerTest, ResetVoicesReachesActiveAndFreeVoices)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 3);
    manager.noteOn(60, 100, 0, nullptr);
    manager.resetVoices();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(asTest(manager.getPoolVoice(i))->resets, 1) << i;
}

TEST(VoiceManagerTest, SteadyStateNotesAndRenderingDoNotAllocate)
{
    TestOwner owner;
    VoiceManager<TestVoice> manager(&owner, 2, 16);
    Buffers buffers(64);
    V3Test::AllocationCounter allocations;
    for (int round = 0; round < 50; ++round)
    {
        for (int k = 0; k < 8; ++k)
            manager.noteOn(static_cast<std::uint8_t>(60 + k), 100, 0, nullptr);
        manager.setSustain(0, true);
        for (int k = 0; k < 8; ++k)
            manager.noteOff(static_cast<std::uint8_t>(60 + k), 0, 0);
        manager.setSustain(0, false);
        manager.pitchBend(0, 0.5f);
        manager.renderReplacing(nullptr, buffers.channels, 0, 64);
        manager.killAllVoices(round % 2 == 0);
        manager.renderReplacing(nullptr, buffers.channels, 0, 64);
    }
    EXPECT_EQ(allocations.count(), 0u);
}

TEST(VoiceWithFadeoutTest, FadeOutReachesZeroAfter128SamplesAndFinishesOnThe129th)
{
    TestOwner owner;
    TestVoice voice(&owner);
    EXPECT_EQ(voice.getKillFadeStep(), 0.0078125f);
    voice.startFadeout(0.0078125f);
    EXPECT_TRUE(voice.isFadingOut());
    float audible = 1.0f;
    for (int i = 1; i <= 128; ++i)
    {
        audible = voice.advanceFade();
        const float linear = 1.0f - static_cast<float>(i) / 128.0f;
        ASSERT_EQ(audible, linear * linear) << i; // the audible gain is the square
        ASSERT_FALSE(voice.isFinished()) << i;
    }
    EXPECT_EQ(voice.getFadeGain(), 0.0f);
    EXPECT_EQ(voice.advanceFade(), 0.0f);
    EXPECT_TRUE(voice.isFinished());
    EXPECT_FALSE(voice.isFadingOut());

    voice.startVoice();
    EXPECT_FALSE(voice.isFinished());
    EXPECT_EQ(voice.getFadeGain(), 1.0f);
    voice.startFadeout(0.0f);
    EXPECT_TRUE(voice.isFadeFinished());
    EXPECT_EQ(voice.getFadeGain(), 0.0f);
}

TEST(VoiceWithFadeoutTest, FadeInRisesFromZeroAndStopsAtOne)
{
    TestOwner owner;
    TestVoice voice(&owner);
    voice.startFadein(0.25f);
    EXPECT_TRUE(voice.isFadingIn());
    EXPECT_EQ(voice.getFadeGain(), 0.0f);
    std::vector<float> gains;
    for (int i = 0; i < 6; ++i)
        gains.push_back(voice.advanceFade());
    EXPECT_EQ(gains, (std::vector<float>{0.0625f, 0.25f, 0.5625f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(voice.getFadeStep(), 0.0f);
    EXPECT_FALSE(voice.isFinished());
}

namespace
{
/** A voice whose fade starts anywhere. */
struct FadeFromVoice : TestVoice
{
    using TestVoice::TestVoice;
    void setFade(float gain, float step) noexcept
    {
        fadeGain = gain;
        fadeStep = step;
        fadeFinished = false;
    }
};

/** The fade sample by sample, as IVoiceWithFadeout defines it. */
struct ReferenceFade
{
    float level;
    float step;
    bool finished = false;
    float next() noexcept
    {
        float g = level - step;
        if (g < 0.0f)
        {
            finished = true;
            step = 0.0f;
            g = 0.0f;
        }
        else if (g > 1.0f)
        {
            step = 0.0f;
            g = 1.0f;
        }
        level = g;
        return g * g;
    }
};
} // namespace

TEST(VoiceWithFadeoutTest, FadeInPiecesGivesTheProductsOfTheSampleBySampleFade)
{
    // Fade-outs that end inside a piece, on a piece's edge and past many pieces, from 1 and from
    // partway; a fade-in; levels outside 0..1 and a NaN; pieces of 1 to 200 frames.
    struct Case
    {
        float gain;
        float step;
        int piece;
    };
    const Case cases[] = {
        {1.0f, 0.0078125f, 37},  {1.0f, 1.0f / 11025.0f, 200}, {0.37f, 0.0123f, 64}, {1.0f, 0.3f, 1},
        {1.0f, 1.0f / 64.0f, 64}, {1.0f, 1e-7f, 64},            {0.0f, 0.25f, 5},     {0.5f, -0.01f, 37},
        {1.5f, 0.01f, 64},       {-0.25f, 0.01f, 3},           {std::numeric_limits<float>::quiet_NaN(), 0.01f, 8},
    };
    for (const Case& c : cases)
    {
        TestOwner owner;
        FadeFromVoice voice(&owner);
        voice.setFade(c.gain, c.step);
        ReferenceFade reference{c.gain, c.step};
        std::vector<float> gains(static_cast<std::size_t>(c.piece));
        for (int at = 0; at < 2400; at += c.piece)
        {
            // gains of either sign, zeros among them
            for (int i = 0; i < c.piece; ++i)
                gains[static_cast<std::size_t>(i)] = static_cast<float>((at + i) % 5 - 2) * 0.7f;
            std::vector<float> expected = gains;
            for (float& g : expected)
                g *= reference.next();
            voice.advanceFade(gains.data(), c.piece);
            for (int i = 0; i < c.piece; ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(gains[static_cast<std::size_t>(i)]),
                          std::bit_cast<std::uint32_t>(expected[static_cast<std::size_t>(i)]))
                    << "from " << c.gain << " by " << c.step << ", frame " << at + i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(voice.getFadeGain()), std::bit_cast<std::uint32_t>(reference.level)) << c.gain << " " << c.step << " " << at;
            ASSERT_EQ(voice.getFadeStep(), reference.step) << c.gain << " " << c.step << " " << at;
            ASSERT_EQ(voice.isFinished(), reference.finished) << c.gain << " " << c.step << " " << at;
        }
    }
}
