#include "plugin/telemetry/Telemetry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <random>

namespace Analytics
{
namespace
{
std::uint32_t millisecondCounter() noexcept
{
    return juce::Time::getMillisecondCounter();
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

/** The real system, e.g. "Linux" and "6.1.0": never a fixed platform name. */
std::string osName()
{
    return juce::SystemStats::getOperatingSystemName().upToFirstOccurrenceOf(" ", false, false).toStdString();
}

std::string osVersionText()
{
    int major = 0, minor = 0;
    const auto name = juce::SystemStats::getOperatingSystemName();
    const auto version = name.fromFirstOccurrenceOf(" ", false, false);
    if (version.isNotEmpty())
    {
        major = version.upToFirstOccurrenceOf(".", false, false).getIntValue();
        minor = version.fromFirstOccurrenceOf(".", false, false).getIntValue();
    }
    return std::to_string(major) + "." + std::to_string(minor) + ".0.0";
}

std::string architecture()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}
} // namespace

Configuration Configuration::fromEnvironment()
{
    Configuration config;
    config.optedIn = environment("V3SPERA_TELEMETRY") == "1";
    config.endpoint = environment("V3SPERA_TELEMETRY_ENDPOINT");
    config.apiKey = environment("V3SPERA_TELEMETRY_KEY");
    return config;
}

std::string makeUuidText()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const std::uint64_t a = generator(), b = generator();
    char text[37];
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(((a & 0x0FFF) | 0x4000)),
                  static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

std::string buildTypeName(int buildType)
{
    switch (buildType)
    {
        case 0: return "debug";
        case 1: return "alpha";
        case 2: return "beta";
        case 3: return "release";
        default: return "unknown";
    }
}

bool JuceHttpSession::send(const std::string& url, const std::string& headers, const std::string& body)
{
    return url.rfind("https://", 0) == 0 && request(url, headers, body);
}

bool JuceHttpSession::request(const std::string& url, const std::string& headers, const std::string& body)
{
    juce::WebInputStream stream(juce::URL(juce::String(url)).withPOSTData(juce::String::fromUTF8(body.c_str())), true);
    // A redirect could lead anywhere, plain http included: the first address is the only one.
    stream.withExtraHeaders(juce::String(headers)).withConnectionTimeout(1000).withNumRedirectsToFollow(0);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (cancelled)
            return false;
        current = &stream;
    }
    const bool connected = stream.connect(nullptr);
    const int status = connected ? stream.getStatusCode() : 0;
    const std::lock_guard<std::mutex> lock(mutex); // a cancel() in progress ends before the stream goes
    current = nullptr;
    return connected && status >= 200 && status <= 299;
}

void JuceHttpSession::cancel()
{
    const std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    if (current != nullptr)
        current->cancel();
}

namespace PostHog
{
// Identity --------------------------------------------------------------------------------

namespace
{
const juce::Identifier opaqueIdKey{"AnalyticsSettings.PostHog.opaqueId"};
const juce::Identifier userIdKey{"AnalyticsSettings.PostHog.userId"};
const juce::Identifier userEmailKey{"AnalyticsSettings.PostHog.userEmail"};
} // namespace

UserIdentityStorage::UserIdentityStorage(juce::PropertySet& s) : settings(s)
{
    if (settings.containsKey(opaqueIdKey.toString()))
    {
        opaqueId = settings.getValue(opaqueIdKey.toString()).toStdString();
        if (opaqueId.empty())
            opaqueId = makeUuidText(); // not written back
    }
    else
    {
        opaqueId = makeUuidText();
        settings.setValue(opaqueIdKey.toString(), juce::String(opaqueId));
    }
    userId = settings.getValue(userIdKey.toString()).toStdString();
    userEmail = settings.getValue(userEmailKey.toString()).toStdString();
}

void UserIdentityStorage::save()
{
    settings.setValue(opaqueIdKey.toString(), juce::String(opaqueId));
    settings.setValue(userIdKey.toString(), juce::String(userId));
    settings.setValue(userEmailKey.toString(), juce::String(userEmail));
}

// Sender ----------------------------------------------------------------------------------

const std::string EventSender::requestHeaders = "Content-Type: application/json\n";

EventSender::EventSender(SessionInformation i, std::shared_ptr<HttpSession> h, std::string url, std::string key)
    : info(std::move(i)),
      http(std::move(h)),
      sessionId(makeUuidText()),
      endpoint(std::move(url)),
      apiKey(std::move(key)),
      lastSentTime(millisecondCounter())
{
}

std::string EventSender::makeRequestBody(const std::string& distinctId, const std::string& session,
                                         const Event& event, std::int32_t msecsSinceLastEvent) const
{
    // nlohmann's object keeps its keys in ascending byte order.
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& [key, value] : info)
        properties[key] = value;
    properties["$session_id"] = session;
    properties["msecs_since_last_event"] = msecsSinceLastEvent;
    for (const auto& [key, value] : event.properties)
        properties[key] = value;

    nlohmann::json body = {{"api_key", apiKey}, {"distinct_id", distinctId}, {"event", event.name},
                           {"properties", std::move(properties)}};
    return body.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

void EventSender::cancel()
{
    if (http != nullptr)
        http->cancel();
}

bool EventSender::sendEvent(const Event& event, const UserIdentity& identity)
{
    const std::string& distinctId = identity.userId.empty() ? identity.opaqueId : identity.userId;
    const std::uint32_t now = millisecondCounter();
    const auto elapsed = static_cast<std::int32_t>(now - lastSentTime);
    lastSentTime = now;
    try
    {
        return http != nullptr && http->post(endpoint, requestHeaders, makeRequestBody(distinctId, sessionId, event, elapsed));
    }
    catch (...)
    {
        return false; // a failed send stays queued; nothing is reported
    }
}

// Session ---------------------------------------------------------------------------------

std::atomic<int> Session::lastStopWaitMs{0};

Session::Session(SessionInformation info, UserIdentity& id, std::shared_ptr<HttpSession> http,
                 const Configuration& config)
    : identity(id),
      shared(std::make_shared<Shared>(EventSender(std::move(info), std::move(http), config.endpoint, config.apiKey))),
      modeChangeTime(millisecondCounter())
{
    shared->identity.opaqueId = identity.opaqueId;
    shared->identity.userId = identity.userId;
    shared->identity.userEmail = identity.userEmail;
    mode.addListener(this);
    thread = std::thread(&Session::senderLoop, shared);
}

Session::~Session()
{
    mode.removeListener(this);
    const auto start = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->stopping = true;
        shared->woken = true;
    }
    shared->wake.notify_all();
    bool finished = false;
    {
        // One bound for the whole queue: a service that answers each request just inside its
        // time-out once held an unload for about a second per queued event.
        std::unique_lock<std::mutex> lock(shared->mutex);
        finished = shared->done.wait_for(lock, drainTime, [this] { return shared->finished; });
    }
    // Past its time, the sender sends nothing more and the request in flight is cancelled, so it
    // returns at once: the thread is joined, never left to run on into a module that a host may
    // unload next.
    if (!finished)
    {
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->abandoned = true;
        }
        shared->sender.cancel();
    }
    thread.join();
    lastStopWaitMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void Session::senderLoop(std::shared_ptr<Shared> s)
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            if (!s->stopping)
                s->wake.wait_for(lock, std::chrono::milliseconds(10000), [&] { return s->woken; });
            s->woken = false;
        }
        for (;;)
        {
            Event front;
            UserIdentity who;
            {
                const std::lock_guard<std::mutex> lock(s->mutex);
                if (s->queue.empty() || s->abandoned)
                    break;
                front = s->queue.front();
                who.opaqueId = s->identity.opaqueId;
                who.userId = s->identity.userId;
            }
            if (!s->sender.sendEvent(front, who))
                break;
            const std::lock_guard<std::mutex> lock(s->mutex);
            s->queue.pop_front();
        }
        const std::lock_guard<std::mutex> lock(s->mutex);
        if (s->stopping)
        {
            s->finished = true;
            s->done.notify_all();
            return;
        }
    }
}

size_t Session::getNumQueued() const
{
    const std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->queue.size();
}

void Session::logEvent(const Event& event)
{
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->queue.size() < maxQueuedEvents)
            shared->queue.push_back(event);
        shared->woken = true;
    }
    shared->wake.notify_all();
}

void Session::logSessionEvent(bool started)
{
    logEvent({started ? "session.started" : "session.ended", {}});
}

void Session::logError(const std::string& description, bool fatal)
{
    logEvent({"error", {{"description", description}, {"isFatal", fatal ? "true" : "false"}}});
}

void Session::identifyUser(const std::string& userId, const std::string& email)
{
    if (userId.empty())
    {
        identity.opaqueId = makeUuidText();
        identity.userId.clear();
        identity.userEmail.clear();
    }
    else
    {
        identity.userId = userId;
        identity.userEmail = email;
    }
    identity.save();
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->identity.opaqueId = identity.opaqueId;
        shared->identity.userId = identity.userId;
        shared->identity.userEmail = identity.userEmail;
    }
    if (!userId.empty())
        logEvent({"$identify", {{"$anon_distinct_id", identity.opaqueId}, {"email", email}}});
}

void Session::valueChanged(juce::Value& value)
{
    const auto text = value.toString().toStdString();
    if (text.empty() || text == "No Mode")
        return;
    const std::uint32_t now = millisecondCounter();
    logEvent({"engine_mode.changed",
              {{"new_mode", text}, {"previous_mode", ""}, {"previous_duration", std::to_string(now - modeChangeTime)}}});
    modeChangeTime = now;
    logEvent({"$pageview", {{"$current_url", text}}});
}
} // namespace PostHog

// Plug-in analytics -----------------------------------------------------------------------

PostHog::SessionInformation PluginAnalytics::makeSessionInformation(const std::string& applicationName,
                                                           const std::string& applicationVersion,
                                                           const std::string& productCode, int buildType)
{
    return {{"$lib", "desktop"},
            {"namespace", "plugins"},
            {"application", applicationName},
            {"application_version", applicationVersion},
            {"application_sku", productCode},
            {"platform", osName()},
            {"platform_verion", osVersionText()},
            {"device", ""},
            {"device_code", ""},
            {"build_type", buildTypeName(buildType)}};
}

Event PluginAnalytics::makeSoftwareInfo(const std::string& wrapperType, const std::string& applicationVersion)
{
    const juce::PluginHostType host;
    return {"session.software_info",
            {{"host_name", juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone
                               ? std::string("standalone")
                               : std::string(host.getHostDescription())},
             {"wrapper_type", wrapperType},
             {"bit_depth", juce::SystemStats::isOperatingSystem64Bit() ? "64" : "32"},
             {"app_version", applicationVersion},
             {"app_type", "release"}}};
}

Event PluginAnalytics::makePlatformInfo()
{
    juce::StringArray displays;
    int numDisplays = 0;
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        {
            ++numDisplays;
            displays.add("size='" + juce::String(d.totalArea.getX()) + " " + juce::String(d.totalArea.getY()) + " "
                         + juce::String(d.totalArea.getWidth()) + " " + juce::String(d.totalArea.getHeight())
                         + "' scale=" + juce::String(d.scale) + " dpi=" + juce::String(d.dpi));
        }
    const auto version = osVersionText();
    return {"session.platform_info",
            {{"os", osName()},
             {"os_version", version},
             {"os_nameversion", osName() + " " + version},
             {"cpu_arch", architecture()},
             {"num_displays", std::to_string(numDisplays)},
             {"displays", displays.joinIntoString(", ").toStdString()},
             {"language", juce::SystemStats::getUserLanguage().toStdString()},
             {"timezone", juce::Time::getCurrentTime().getTimeZone().toStdString()},
             {"logical_cpus", std::to_string(juce::SystemStats::getNumCpus())},
             {"physical_cpus", std::to_string(juce::SystemStats::getNumPhysicalCpus())},
             {"cpu_speed", std::to_string(juce::SystemStats::getCpuSpeedInMegahertz()) + " MHz"},
             {"cpu_vendor", juce::SystemStats::getCpuVendor().toStdString()},
             {"cpu_model", juce::SystemStats::getCpuModel().toStdString()},
             {"total_memory", std::to_string(juce::SystemStats::getMemorySizeInMegabytes()) + " MB"}}};
}

std::unique_ptr<PluginAnalytics> PluginAnalytics::create(juce::PropertySet& settings, const std::string& wrapperType,
                                                         const std::string& productCode,
                                                         const std::string& applicationName,
                                                         const std::string& applicationVersion, int buildType,
                                                         const Configuration& config, std::shared_ptr<HttpSession> http)
{
    // Opt-in: without consent and a configured endpoint and key there is no session and no traffic.
    if (!config.isActive())
        return nullptr;
    std::unique_ptr<PluginAnalytics> analytics(new PluginAnalytics());
    analytics->wrapperType = wrapperType;
    analytics->productCode = productCode;
    analytics->applicationName = applicationName;
    analytics->applicationVersion = applicationVersion;
    analytics->http = http != nullptr ? std::move(http) : std::make_shared<JuceHttpSession>();
    analytics->identity = std::make_unique<PostHog::UserIdentityStorage>(settings);
    analytics->session = std::make_unique<PostHog::Session>(
        makeSessionInformation(applicationName, applicationVersion, productCode, buildType), *analytics->identity,
        analytics->http, config);
    analytics->session->logSessionEvent(true);
    analytics->session->logEvent(makeSoftwareInfo(wrapperType, applicationVersion));
    analytics->session->logEvent(makePlatformInfo());
    return analytics;
}

PluginAnalytics::~PluginAnalytics()
{
    session->logSessionEvent(false);
    session.reset();
}
} // namespace Analytics
