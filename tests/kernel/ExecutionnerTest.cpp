#include "kernel/Executionner.h"
#include "kernel/VstInstancesTracker.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define V3_HAS_ASAN 1
#endif
#endif
#ifndef V3_HAS_ASAN
#define V3_HAS_ASAN 0
#endif
#if defined(__SANITIZE_ADDRESS__) || V3_HAS_ASAN
#include <sanitizer/lsan_interface.h>
#endif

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

#ifdef V3_KERNEL_MODULE
namespace
{
#if !(defined(__SANITIZE_ADDRESS__) || V3_HAS_ASAN)
/** Bytes the process's allocator holds for the program. */
std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}
#endif

/** Loads the module built on the kernel, runs one session of it and unloads it. */
bool moduleSession()
{
    void* module = dlopen(V3_KERNEL_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return false;
    auto* session = reinterpret_cast<int (*)()>(dlsym(module, "kernelModuleSession"));
    const bool done = session != nullptr && session() == 7;
    dlclose(module);
    return done;
}
} // namespace

// A host that unloads a module built on the kernel once its last instance has closed gets back
// everything the module took, however often it loads it again.
TEST(SingletonRegistry, AnUnloadedModuleLeavesNoMemoryBehind)
{
    ASSERT_TRUE(moduleSession()) << dlerror();
    void* still = dlopen(V3_KERNEL_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_EQ(still, nullptr) << "the module stays mapped after dlclose: the test would prove nothing";
#if defined(__SANITIZE_ADDRESS__) || V3_HAS_ASAN
    // The sanitizer runtime keeps records of each load; what the module left behind is what no
    // live pointer reaches once it is unmapped.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory left behind by a load-unload cycle";
#else
    // The loader's own lists grow over the first few loads of a module, then stay: wait for a
    // session that leaves the heap as it found it.
    bool settled = false;
    for (int i = 0; i < 32 && !settled; ++i)
    {
        const std::size_t before = heapInUse();
        ASSERT_TRUE(moduleSession());
        settled = heapInUse() == before;
    }
    ASSERT_TRUE(settled) << "every one of 32 sessions left memory behind";
    const std::size_t before = heapInUse();
    constexpr int sessions = 8;
    for (int i = 0; i < sessions; ++i)
        ASSERT_TRUE(moduleSession()) << "session " << i;
    EXPECT_EQ(heapInUse(), before) << "bytes left behind by " << sessions << " load-unload cycles";
#endif
}
#endif
