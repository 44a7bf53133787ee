#include "dsp/synths/patch/J5VoiceManager.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Olvex::J5M;

/** A pool user that records which way its voices were taken away. */
class RecordingUser : public J5VoiceUser
{
public:
    void stealVoice(J5Voice* v, float* sum) noexcept override
    {
        stolen.push_back(v);
        J5VoiceUser::stealVoice(v, sum);
    }
    void stealStartedVoice(J5Voice* v, float* sum) noexcept override
    {
        stolenStarted.push_back(v);
        J5VoiceUser::stealStartedVoice(v, sum);
    }
    void removeVoice(J5Voice* v, float* sum) noexcept override
    {
        removed.push_back(v);
        J5VoiceUser::removeVoice(v, sum);
    }
    std::vector<J5Voice*> stolen, stolenStarted, removed;
};

struct PoolFixture : ::testing::Test
{
    J5Test::TestPatch patch{4};
    J5VoiceManager& pool = *patch.getVoicePool();
    RecordingUser a, b;
    void SetUp() override
    {
        a.attach(&patch);
        b.attach(&patch);
    }
};

struct SmallVoice : J5Voice
{
    float state[2] = {};
};
struct HugeVoice : J5Voice
{
    float state[4096] = {};
};

TEST_F(PoolFixture, AnEngineVoiceIsBuiltInItsBlockOrGivenBackWhenTooLarge)
{
    J5Test::TestPatch narrow{4, 256};
    RecordingUser user;
    user.attach(&narrow);
    EXPECT_EQ(user.allocateVoiceAs<HugeVoice>(), nullptr);
    EXPECT_EQ(user.getVoiceCount(), 0);
    EXPECT_EQ(user.firstVoice(), nullptr);
    EXPECT_EQ(narrow.getVoicePool()->getActiveVoiceCount(), 0);

    SmallVoice* v = user.allocateVoiceAs<SmallVoice>();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->owner, &user); // the pool's fields carried over
    EXPECT_EQ(user.firstVoice(), v);
    EXPECT_EQ(user.getVoiceCount(), 1);
    EXPECT_EQ(narrow.getVoicePool()->getActiveVoiceCount(), 1);
}

TEST_F(PoolFixture, StealsLowestLevelWithTiesToTheFrontOfTheActiveList)
{
    pool.setVoiceLimit(2);
    J5Voice* first = a.allocateVoice(0, nullptr);
    J5Voice* second = a.allocateVoice(0, nullptr);
    first->stealLevel = second->stealLevel = 0.5f;
    // Equal levels: the later one taken from the free list is nearer the front and goes.
    J5Voice* third = b.allocateVoice(0, nullptr);
    EXPECT_EQ(third, second);
    EXPECT_EQ(a.removed, std::vector<J5Voice*>{second});
    EXPECT_EQ(a.getVoiceCount(), 1);
    EXPECT_EQ(third->owner, &b);
    EXPECT_EQ(pool.getActiveVoiceCount(), 2);
    // A strictly lower level further back wins.
    first->stealLevel = 0.1f;
    third->stealLevel = 0.3f;
    EXPECT_EQ(b.allocateVoice(0, nullptr), first);
}

TEST_F(PoolFixture, AVoiceNotYetRenderedIsTakenLast)
{
    pool.setVoiceLimit(2);
    J5Voice* rendered = a.allocateVoice(0, nullptr);
    J5Voice* fresh = a.allocateVoice(0, nullptr);
    EXPECT_EQ(fresh->stealLevel, J5VoiceManager::unrenderedLevel);
    rendered->stealLevel = 5000.0f;
    EXPECT_EQ(b.allocateVoice(0, nullptr), rendered);
}

TEST_F(PoolFixture, OwnLimitOfOneKeepsOneVoiceAndSumsTheLastOutputs)
{
    for (int started = 0; started < 2; ++started)
    {
        RecordingUser user;
        user.attach(&patch);
        user.setVoiceLimit(1);
        J5Voice* v = user.allocateVoice(0, nullptr);
        v->lastOutputLeft = 0.25f;
        v->lastOutputRight = -0.5f;
        v->started = static_cast<std::uint8_t>(started);
        float sum[2] = {1.0f, 1.0f};
        user.allocateVoice(0, sum);
        EXPECT_EQ(user.getVoiceCount(), 1);
        EXPECT_EQ((started ? user.stolenStarted : user.stolen).size(), 1u);
        EXPECT_TRUE((started ? user.stolen : user.stolenStarted).empty());
        EXPECT_FLOAT_EQ(sum[0], 1.25f);
        EXPECT_FLOAT_EQ(sum[1], 0.5f);
        EXPECT_EQ(pool.getActiveVoiceCount(), 1);
        user.releaseAllVoices();
    }
}

TEST_F(PoolFixture, LimitIsCappedAtTheVoiceCount)
{
    J5Test::TestPatch big{16};
    big.getVoicePool()->setVoiceLimit(100);
    EXPECT_EQ(big.getVoicePool()->getVoiceLimit(), 16);
    pool.setVoiceLimit(0);
    EXPECT_EQ(a.allocateVoice(0, nullptr), nullptr); // a limit of 0 gives nothing, without a crash
    EXPECT_EQ(a.getVoiceCount(), 0);
}

TEST_F(PoolFixture, RemovingAForeignVoiceOnlyAddsToTheSum)
{
    J5Voice* v = b.allocateVoice(0, nullptr);
    v->lastOutputLeft = v->lastOutputRight = 0.5f;
    float sum[2] = {};
    a.removeVoice(v, sum);
    EXPECT_FLOAT_EQ(sum[0], 0.5f);
    EXPECT_EQ(b.getVoiceCount(), 1);
    EXPECT_EQ(v->owner, &b);
    EXPECT_EQ(patch.hostVoiceCount(), 1);
}

TEST_F(PoolFixture, WeightedSearchPicksTheNewestOverOlderQuieterVoices)
{
    J5Voice* oldest = a.allocateVoice(0, nullptr);
    J5Voice* middle = a.allocateVoice(0, nullptr);
    J5Voice* newest = a.allocateVoice(0, nullptr);
    newest->stealLevel = 0.5f;
    middle->stealLevel = 0.2f; // weighted 1.2
    oldest->stealLevel = 0.2f; // weighted 1.1
    EXPECT_EQ(patch.firstHostVoice(), newest);
    EXPECT_EQ(J5VoiceManager::findQuietestVoice(newest, true), newest);
    // Unweighted, ties go to the later (older) voice.
    EXPECT_EQ(J5VoiceManager::findQuietestVoice(newest, false), oldest);
    oldest->state = 0; // idle voices only start the search
    EXPECT_EQ(J5VoiceManager::findQuietestVoice(newest, false), middle);
    EXPECT_EQ(J5VoiceManager::findQuietestVoice(nullptr, false), nullptr);
}

TEST_F(PoolFixture, FreeQuietestGoesThroughTheOwnerOrFreesItself)
{
    J5Voice* loud = a.allocateVoice(0, nullptr);
    J5Voice* quiet = b.allocateVoice(0, nullptr);
    loud->stealLevel = 2.0f;
    quiet->stealLevel = 1.0f;
    pool.freeQuietestVoice(true);
    EXPECT_EQ(b.stolen, std::vector<J5Voice*>{quiet});
    EXPECT_EQ(pool.getActiveVoiceCount(), 1);
    pool.freeQuietestVoice(false);
    EXPECT_EQ(a.removed, std::vector<J5Voice*>{loud});
    EXPECT_EQ(pool.getActiveVoiceCount(), 0);
    EXPECT_EQ(a.getVoiceCount(), 0);
    EXPECT_EQ(patch.hostVoiceCount(), 0);
    pool.freeQuietestVoice(true); // nothing active: nothing happens
}

TEST_F(PoolFixture, ReleasingAndDestroyingUsersGiveEveryVoiceBack)
{
    {
        RecordingUser user;
        user.attach(&patch);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(user.allocateVoice(0, nullptr), nullptr);
        EXPECT_EQ(pool.getActiveVoiceCount(), 3);
    }
    EXPECT_EQ(pool.getActiveVoiceCount(), 0);
    EXPECT_EQ(patch.hostVoiceCount(), 0);
    for (int i = 0; i < 6; ++i) // more than the pool holds: steals, never fails
        ASSERT_NE(a.allocateVoice(0, nullptr), nullptr);
    EXPECT_EQ(a.getVoiceCount(), 4);
    a.moveVoiceToFront(a.firstVoice()->nextOfUser->nextOfUser);
    a.releaseAllVoices();
    EXPECT_EQ(pool.getActiveVoiceCount(), 0);
    J5VoiceUser detached;
    EXPECT_EQ(detached.allocateVoice(0, nullptr), nullptr); // no pool: nothing, no crash
}
} // namespace
