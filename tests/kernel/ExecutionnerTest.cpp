#include "kernel/Executionner.h"
#include "kernel/VstInstancesTracker.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvane;

namespace
{
std::vector<std::string> events;

struct A
{
    A() { events.push_back("+A"); }
    virtual ~A() { events.push_back("-A"); }
};

struct B
{
    B() : a(Executionner<A>::instance()) { events.push_back("+B"); }
    virtual ~B() { events.push_back("-B"); }
    A* a;
};

// Asks for another singleton from its destructor, as a cache that flushes into a registry might.
struct Late
{
    Late() { events.push_back("+Late"); }
    ~Late() { events.push_back("-Late"); }
};
struct AsksWhileDying
{
    ~AsksWhileDying() { (void)Executionner<Late>::instance(); }
};

int throwingAttempts = 0;
struct ThrowsOnce
{
    ThrowsOnce()
    {
        if (++throwingAttempts == 1)
            throw std::runtime_error("first construction fails");
    }
};

class Singletons : public ::testing::Test
{
protected:
    void SetUp() override { events.clear(); }
    V3Test::SingletonReset reset;
};
} // namespace

TEST_F(Singletons, ObjectsBuiltByAConstructorAreTornDownAfterIt)
{
    B* b = Executionner<B>::instance();
    EXPECT_EQ(b->a, Executionner<A>::instance());
    ASSERT_EQ(IExecutionner::registeredCount(), 2u);
    EXPECT_EQ(IExecutionner::registeredAt(0)->heldInstance(), b->a);
    EXPECT_EQ(IExecutionner::registeredAt(1)->heldInstance(), b);

    IExecutionner::releaseAll();
    EXPECT_EQ(events, (std::vector<std::string>{"+A", "+B", "-B", "-A"}));
    EXPECT_EQ(IExecutionner::registeredCount(), 0u);
    EXPECT_EQ(Executionner<A>::existing(), nullptr);
    EXPECT_EQ(Executionner<B>::existing(), nullptr);
}

TEST_F(Singletons, EachSessionBuildsAndDestroysItsOwnObjects)
{
    for (int session = 0; session < 2; ++session)
    {
        A* first = Executionner<A>::instance();
        EXPECT_EQ(Executionner<A>::instance(), first);
        EXPECT_EQ(IExecutionner::registeredCount(), 1u);
        IExecutionner::releaseAll();
    }
    EXPECT_EQ(events, (std::vector<std::string>{"+A", "-A", "+A", "-A"}));
}

TEST_F(Singletons, ASingletonAskedForDuringTeardownIsKeptForTheNextOne)
{
    (void)Executionner<A>::instance();
    (void)Executionner<AsksWhileDying>::instance();

    IExecutionner::releaseAll();
    EXPECT_EQ(events, (std::vector<std::string>{"+A", "+Late", "-A"}));
    ASSERT_EQ(IExecutionner::registeredCount(), 1u);
    EXPECT_EQ(IExecutionner::registeredAt(0)->heldInstance(), Executionner<Late>::existing());

    IExecutionner::releaseAll();
    EXPECT_EQ(events.back(), "-Late");
    EXPECT_EQ(IExecutionner::registeredCount(), 0u);
}

TEST_F(Singletons, AThrowingConstructorRegistersNothingAndIsRetried)
{
    EXPECT_THROW((void)Executionner<ThrowsOnce>::instance(), std::runtime_error);
    EXPECT_EQ(Executionner<ThrowsOnce>::existing(), nullptr);
    EXPECT_EQ(IExecutionner::registeredCount(), 0u);
    EXPECT_NE(Executionner<ThrowsOnce>::instance(), nullptr);
    EXPECT_EQ(IExecutionner::registeredCount(), 1u);
}

TEST_F(Singletons, EmptyingTheInstancesTrackerLetsTheLastInstanceTearDown)
{
    VstPlugin* first = reinterpret_cast<VstPlugin*>(0x10);
    VstPlugin* second = reinterpret_cast<VstPlugin*>(0x20);
    auto* tracker = Executionner<VstInstancesTracker>::instance();
    tracker->insert(first);
    tracker->insert(second);
    tracker->insert(second);
    EXPECT_EQ(tracker->size(), 2u);
    tracker->erase(first);
    tracker->erase(first);
    EXPECT_EQ(tracker->size(), 1u);
    EXPECT_TRUE(tracker->contains(second));
    tracker->erase(second);
    EXPECT_EQ(tracker->size(), 0u);

    IExecutionner::releaseAll();
    EXPECT_EQ(Executionner<VstInstancesTracker>::existing(), nullptr);
    EXPECT_EQ(Executionner<VstInstancesTracker>::instance()->size(), 0u);
}
