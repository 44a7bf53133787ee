// Telemetry: opt-in, the events of a session, the queue and the request bodies, against a fake transport.
#include "plugin/telemetry/Telemetry.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

using namespace Analytics;

namespace
{
/** Records every request; answers with the status the test sets. */
struct FakeHttp final : HttpSession
{
    bool send(const std::string& url, const std::string& headers, const std::string& body) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        requests.push_back({url, headers, body});
        return accept;
    }
    struct Request
    {
        std::string url, headers, body;
    };
    std::vector<std::string> eventNames()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> names;
        for (const auto& r : requests)
            names.push_back(nlohmann::json::parse(r.body)["event"].get<std::string>());
        return names;
    }
    size_t count()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }
    std::mutex mutex;
    std::vector<Request> requests;
    std::atomic<bool> accept{true};
};

Configuration activeConfig()
{
    return {true, "https://telemetry.invalid/capture/", "phc_test"};
}

template <typename Predicate>
bool waitFor(Predicate predicate, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return predicate();
}

struct TelemetryTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::PropertySet settings;
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
};
} // namespace

TEST_F(TelemetryTest, OffUnlessOptedInWithAnHttpsEndpointAndAKey)
{
    const Configuration cases[] = {
        {false, "https://telemetry.invalid/", "key"},
        {true, "", "key"},
        {true, "http://telemetry.invalid/", "key"},
        {true, "https://telemetry.invalid/", ""},
    };
    for (const auto& config : cases)
        EXPECT_EQ(PluginAnalytics::create(settings, "VST3", "KOVA1", "V3SPERA", "1.1.5", 3, config, http), nullptr)
            << config.endpoint;
    EXPECT_EQ(http->count(), 0u) << "no traffic without configuration";
    EXPECT_TRUE(settings.getAllProperties().size() == 0) << "no identity is made either";
}

TEST_F(TelemetryTest, SessionSendsItsEventsInOrderWithTheRealPlatform)
{
    PluginAnalytics::create(settings, "VST3", "KOVA1", "V3SPERA", "1.1.5", 3, activeConfig(), http).reset();
    ASSERT_EQ(http->eventNames(), (std::vector<std::string>{"session.started", "session.software_info",
                                                             "session.platform_info", "session.ended"}));

    const auto first = nlohmann::json::parse(http->requests[0].body);
    EXPECT_EQ(http->requests[0].url, "https://telemetry.invalid/capture/");
    EXPECT_EQ(http->requests[0].headers, "Content-Type: application/json\n");
    EXPECT_EQ(first["api_key"], "phc_test");
    EXPECT_EQ(first["properties"]["build_type"], "release");
    EXPECT_EQ(first["properties"]["application_sku"], "KOVA1");
    EXPECT_EQ(first["properties"]["platform"], "Linux");
    EXPECT_TRUE(first["properties"]["msecs_since_last_event"].is_number_integer());
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first["distinct_id"].get<std::string>(), uuid));
    EXPECT_TRUE(std::regex_match(first["properties"]["$session_id"].get<std::string>(), uuid));
    EXPECT_EQ(settings.getValue("AnalyticsSettings.PostHog.opaqueId").toStdString(), first["distinct_id"]);

    const auto software = nlohmann::json::parse(http->requests[1].body)["properties"];
    EXPECT_EQ(software["wrapper_type"], "VST3");
    EXPECT_EQ(software["app_type"], "release");
    const auto platform = nlohmann::json::parse(http->requests[2].body)["properties"];
    EXPECT_EQ(platform["os"], "Linux");
    EXPECT_EQ(platform["cpu_arch"], "x86_64") << "the real architecture, never a fixed one";
}

TEST_F(TelemetryTest, BuildTypesAndBodyForm)
{
    EXPECT_EQ(buildTypeName(3), "release");
    EXPECT_EQ(buildTypeName(7), "unknown");
    EXPECT_EQ(buildTypeName(0), "debug");

    PostHog::EventSender sender({{"platform", "Linux"}, {"$lib", "desktop"}}, http, "https://x.invalid/", "k");
    const auto body = sender.makeRequestBody("user", "sid", {"e", {{"platform", "mine"}}}, 12);
    EXPECT_EQ(body.substr(0, 6), "{\n    ") << "indented by four";
    EXPECT_LT(body.find("\"api_key\""), body.find("\"distinct_id\"")) << "keys sorted";
    EXPECT_LT(body.find("\"$lib\""), body.find("\"platform\""));
    const auto json = nlohmann::json::parse(body);
    EXPECT_EQ(json["properties"]["platform"], "mine") << "an event property replaces the session's";
    EXPECT_EQ(json["properties"]["msecs_since_last_event"], 12);
}

TEST_F(TelemetryTest, QueueKeepsAHundredWhileTheServiceIsDownThenRetries)
{
    http->accept = false;
    auto analytics = PluginAnalytics::create(settings, "VST3", "KOVA1", "V3SPERA", "1.1.5", 3, activeConfig(), http);
    auto& session = dynamic_cast<PostHog::Session&>(analytics->getSession());
    for (int i = 0; i < 150; ++i)
        session.logEvent({"e" + std::to_string(i), {}});
    EXPECT_EQ(session.getNumQueued(), 100u);
    // The sender tries the first event on its own thread, which a loaded machine may not have run yet.
    ASSERT_TRUE(waitFor([&] { return http->count() >= 1; })) << "the sender never tried while the service was down";
    const size_t attempts = http->count();

    // A failed event stays first and goes out at the next wake-up.
    http->accept = true;
    session.logEvent({"wake", {}});
    ASSERT_TRUE(waitFor([&] { return session.getNumQueued() == 0; })) << session.getNumQueued() << " still queued";
    const auto names = http->eventNames();
    EXPECT_EQ(names[attempts], "session.started") << "the event that failed is the first sent";
}

namespace
{
/** A transport whose every request takes 3 s, or ends at once when cancelled; it records whether
    a request is still inside it. */
struct SlowHttp final : HttpSession
{
    bool send(const std::string&, const std::string&, const std::string&) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        const bool cut = ended.wait_for(lock, std::chrono::milliseconds(3000), [this] { return cancelled; });
        inside = false;
        return !cut;
    }
    void cancel() override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        ended.notify_all();
    }
    bool isInside()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return inside;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool inside = false;
    bool cancelled = false;
};
} // namespace

// A closing session once waited (n + 1) s for n queued events: with a service that answers each
// request just inside its time-out, an unload held the host for up to 101 s. However long the
// queue, the sender gets its drain time, then the request in flight is cancelled and the sender
// joined.
TEST_F(TelemetryTest, StopWaitsLessThanASecondWhateverIsQueued)
{
    auto slow = std::make_shared<SlowHttp>();
    auto analytics = PluginAnalytics::create(settings, "VST3", "KOVA1", "V3SPERA", "1.1.5", 3, activeConfig(), slow);
    for (int i = 0; i < 12; ++i)
        analytics->getSession().logEvent({"queued", {}});
    analytics.reset();
    EXPECT_LT(PostHog::Session::lastStopWaitMs.load(), 1000) << "15 events were queued";
    EXPECT_TRUE(slow->cancelled);
}

// A sender still inside a request when the last instance closed was once left running, detached:
// a host that then unloads the module leaves a thread returning into unmapped code. The request is
// cancelled and the thread joined before the session is gone.
TEST_F(TelemetryTest, NoSenderOutlivesItsSession)
{
    auto slow = std::make_shared<SlowHttp>();
    auto analytics = PluginAnalytics::create(settings, "VST3", "KOVA1", "V3SPERA", "1.1.5", 3, activeConfig(), slow);
    ASSERT_TRUE(waitFor([&] { return slow->isInside(); })) << "the sender never began its first request";
    analytics.reset();
    EXPECT_FALSE(slow->isInside()) << "the session ended with its sender still inside a request";
    EXPECT_TRUE(slow->cancelled);
}

TEST_F(TelemetryTest, ModeChangesAndIdentity)
{
    http->accept = false; // keep everything queued where the test can count it
    auto analytics = PluginAnalytics::create(settings, "VST3", "KOVA1", "V3SPERA", "1.1.5", 3, activeConfig(), http);
    auto& session = dynamic_cast<PostHog::Session&>(analytics->getSession());
    const size_t before = session.getNumQueued();
    // Value listeners are told asynchronously; deliver each change now.
    const auto setMode = [&](const char* text) {
        session.mode = text;
        session.mode.getValueSource().sendChangeMessage(true);
    };
    setMode("No Mode");
    setMode("");
    EXPECT_EQ(session.getNumQueued(), before) << "\"No Mode\" and \"\" produce nothing";
    setMode("Browser");
    EXPECT_EQ(session.getNumQueued(), before + 2) << "engine_mode.changed and $pageview";

    const auto anonymous = session.getAnonymousId();
    session.identifyUser("user-7", "u@example.invalid");
    EXPECT_EQ(settings.getValue("AnalyticsSettings.PostHog.userId"), "user-7");
    session.resetUser();
    EXPECT_NE(session.getAnonymousId(), anonymous);
    EXPECT_EQ(settings.getValue("AnalyticsSettings.PostHog.userId"), "");

    // An empty stored opaque id gives a new one without writing it back.
    juce::PropertySet empty;
    empty.setValue("AnalyticsSettings.PostHog.opaqueId", "");
    PostHog::UserIdentityStorage identity(empty);
    EXPECT_EQ(identity.opaqueId.size(), 36u);
    EXPECT_EQ(empty.getValue("AnalyticsSettings.PostHog.opaqueId"), "");
}
