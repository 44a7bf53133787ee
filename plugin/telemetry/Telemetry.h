#pragma once

#include "plugin/telemetry/HttpSession.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Analytics
{
/** One usage event: a name and string properties with unique keys, in order. */
struct Event
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;
};

/** Whether and where telemetry goes. Off unless the user opted in and both an HTTPS endpoint
    and a key are configured; nothing about the service is compiled in. */
struct Configuration
{
    bool optedIn = false;
    std::string endpoint; ///< the capture URL; must start with "https://"
    std::string apiKey;

    [[nodiscard]] bool isActive() const
    {
        return optedIn && !apiKey.empty() && endpoint.rfind("https://", 0) == 0;
    }
    /** From the environment: V3SPERA_TELEMETRY=1 opts in; V3SPERA_TELEMETRY_ENDPOINT and
        V3SPERA_TELEMETRY_KEY give the endpoint and key. */
    static Configuration fromEnvironment();
};

/** A random UUID in text form: 8-4-4-4-12 lower-case hexadecimal digits. */
std::string makeUuidText();
/** 0 "debug", 1 "alpha", 2 "beta", 3 "release", anything else "unknown". */
std::string buildTypeName(int buildType);

namespace PostHog
{
class UserIdentity
{
public:
    virtual void save() {}
    virtual ~UserIdentity() = default;

    std::string opaqueId;
    std::string userId;
    std::string userEmail;
};

/** The identity kept in a property set under "AnalyticsSettings.PostHog.*". The set must
    outlive the identity. */
class UserIdentityStorage final : public UserIdentity
{
public:
    explicit UserIdentityStorage(juce::PropertySet& settings);
    void save() override;

private:
    juce::PropertySet& settings;
};

/** The ten texts every event carries, in their order. */
using SessionInformation = std::vector<std::pair<std::string, std::string>>;

class EventSender
{
public:
    EventSender(SessionInformation info, std::shared_ptr<HttpSession> http, std::string endpoint, std::string apiKey);

    /** True when the service accepted the event. The distinct id is the user id when not empty,
        else the opaque id. Sender thread only. */
    bool sendEvent(const Event& event, const UserIdentity& identity);
    [[nodiscard]] std::string makeRequestBody(const std::string& distinctId, const std::string& sessionId,
                                              const Event& event, std::int32_t msecsSinceLastEvent) const;
    [[nodiscard]] const std::string& getSessionId() const noexcept { return sessionId; }
    /** From another thread: ends the transport's request in flight and fails later ones. */
    void cancel();
    /** "Content-Type: application/json" and a line feed. */
    static const std::string requestHeaders;

private:
    SessionInformation info;
    std::shared_ptr<HttpSession> http;
    std::string sessionId;
    std::string endpoint, apiKey;
    std::uint32_t lastSentTime;
};
} // namespace PostHog

/** A telemetry session: events go to a queue and reach the service from its own thread. */
class Session
{
public:
    virtual ~Session() = default;
    virtual void logSessionEvent(bool started) = 0;
    virtual void logEvent(const Event& event) = 0;
    virtual void logError(const std::string& description, bool fatal) = 0;
    virtual void identifyUser(const std::string& userId, const std::string& email) = 0;
    virtual void resetUser() { identifyUser({}, {}); }
    [[nodiscard]] virtual std::string getAnonymousId() const = 0;

    /** The engine mode text; changes to it are reported (not "No Mode" or ""). */
    juce::Value mode;
};

namespace PostHog
{
class Session final : public Analytics::Session, private juce::Value::Listener
{
public:
    static constexpr size_t maxQueuedEvents = 100;
    /** How long a closing session lets its sender work through the queue, however long the
        queue: past it the request in flight is cancelled, so an unload waits on the network
        for well under a second. */
    static constexpr std::chrono::milliseconds drainTime{500};

    Session(SessionInformation info, UserIdentity& identity, std::shared_ptr<HttpSession> http,
            const Configuration& config);
    /** Stops listening, then lets the sender drain the queue for at most drainTime; past that,
        cancels the request in flight and sends nothing more. The sender thread is joined before
        it returns. */
    ~Session() override;

    void logSessionEvent(bool started) override;
    void logEvent(const Event& event) override;
    void logError(const std::string& description, bool fatal) override;
    void identifyUser(const std::string& userId, const std::string& email) override;
    [[nodiscard]] std::string getAnonymousId() const override { return identity.opaqueId; }

    [[nodiscard]] size_t getNumQueued() const;
    /** How long the last destruction waited for the sender to end, in ms (for tests). */
    static std::atomic<int> lastStopWaitMs;

private:
    void valueChanged(juce::Value& value) override;
    void run();

    UserIdentity& identity;
    /** Shared with the sender thread. */
    struct Shared
    {
        explicit Shared(EventSender s) : sender(std::move(s)) {}
        EventSender sender;
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool woken = false; ///< a wake-up sent while the sender was busy is kept
        bool stopping = false;
        bool abandoned = false; ///< the stop time ran out: nothing more is sent
        bool finished = false;
        std::condition_variable done;
        std::deque<Event> queue;
        UserIdentity identity; ///< the sender's copy, updated under the mutex
    };
    std::shared_ptr<Shared> shared;
    std::uint32_t modeChangeTime;
    std::thread thread;
    static void senderLoop(std::shared_ptr<Shared> shared);
};
} // namespace PostHog

/** The telemetry of one bridge instance. */
class PluginAnalytics
{
public:
    /** Starts the session and queues "session.started", "session.software_info" and
        "session.platform_info". http: the transport (JuceHttpSession when null). */
    static std::unique_ptr<PluginAnalytics> create(juce::PropertySet& settings, const std::string& wrapperType,
                                                   const std::string& productCode, const std::string& applicationName,
                                                   const std::string& applicationVersion, int buildType,
                                                   const Configuration& config, std::shared_ptr<HttpSession> http);
    /** Queues "session.ended" and stops the session. */
    ~PluginAnalytics();

    [[nodiscard]] Analytics::Session& getSession() noexcept { return *session; }
    /** The information every event carries, for the real system. */
    static PostHog::SessionInformation makeSessionInformation(const std::string& applicationName,
                                                     const std::string& applicationVersion,
                                                     const std::string& productCode, int buildType);
    static Event makeSoftwareInfo(const std::string& wrapperType, const std::string& applicationVersion);
    static Event makePlatformInfo();

private:
    PluginAnalytics() = default;
    std::string wrapperType, productCode, applicationName, applicationVersion;
    std::shared_ptr<HttpSession> http;
    std::unique_ptr<PostHog::UserIdentityStorage> identity;
    std::unique_ptr<PostHog::Session> session;
};
} // namespace Analytics
