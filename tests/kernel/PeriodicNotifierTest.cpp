// The periodic notifier: clients share one main-timer call, the last one leaving cancels it,
// and neither side calls the other after its end.
#include "kernel/PeriodicNotifier.h"

#include "tests/support/ManualTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Tolvane::PeriodicNotifier;

struct Source : PeriodicNotifier
{
    explicit Source(unsigned period, std::vector<std::string>& log) : PeriodicNotifier(period), log(log) {}
    void beforeNotify() override { log.push_back("before"); }
    void afterNotify() override { log.push_back("after"); }
    std::vector<std::string>& log;
};

struct Listener : PeriodicNotifier::Client<Source>
{
    Listener(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void notify(PeriodicNotifier*) override { log.push_back(name); }
    std::string name;
    std::vector<std::string>& log;
};

struct PeriodicNotifierTest : ::testing::Test
{
    V3Test::ManualTimer manual;
    Tolvane::MainTimer timer{10};
    std::vector<std::string> log;
};

TEST_F(PeriodicNotifierTest, ClientsShareOneTickInTheirOrder)
{
    Source source(100, log);
    Listener a("a", log), b("b", log);
    a.setNotifier(&source, true);
    source.addClient(timer, &a);
    b.setNotifier(&source, true);
    source.addClient(timer, &b);
    source.addClient(timer, &b);
    EXPECT_EQ(source.getNumClients(), 2u) << "no duplicates";
    EXPECT_EQ(timer.getNumEntries(), 1u);
    manual.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(log, (std::vector<std::string>{"before", "a", "b", "after"}));

    a.setNotifier(nullptr, true);
    EXPECT_TRUE(source.isTicking());
    b.setNotifier(nullptr, true);
    EXPECT_FALSE(source.isTicking()) << "the last client to leave cancels the tick";
    log.clear();
    manual.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(log.empty());
}

TEST_F(PeriodicNotifierTest, APeriodOfZeroNotifiesOnceAtJoining)
{
    Source source(0, log);
    Listener a("a", log);
    a.setNotifier(&source, true);
    source.addClient(timer, &a);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(source.isTicking());
}

TEST_F(PeriodicNotifierTest, NeitherSideCallsTheOtherAfterItsEnd)
{
    auto source = std::make_unique<Source>(100, log);
    auto gone = std::make_unique<Listener>("gone", log);
    Listener stays("stays", log);
    for (Listener* l : {gone.get(), &stays})
    {
        l->setNotifier(source.get(), true);
        source->addClient(timer, l);
    }
    gone.reset(); // destroyed while registered
    EXPECT_EQ(source->getNumClients(), 1u);
    manual.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(log, (std::vector<std::string>{"before", "stays", "after"}));

    source.reset();
    EXPECT_EQ(stays.getNotifier(), nullptr) << "the notifier's end reached its client";
    EXPECT_EQ(timer.getNumEntries() <= 1u, true);
    manual.advance(std::chrono::milliseconds(300)); // the cancelled call does not run
}

TEST_F(PeriodicNotifierTest, AClientMayLeaveDuringItsNotify)
{
    Source source(100, log);
    struct Leaver : Listener
    {
        using Listener::Listener;
        void notify(PeriodicNotifier* n) override
        {
            Listener::notify(n);
            setNotifier(nullptr, true);
        }
    } leaver("leaver", log);
    leaver.setNotifier(&source, true);
    source.addClient(timer, &leaver);
    manual.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(source.getNumClients(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "leaver", "after"}));
}
} // namespace
