// The telemetry transport against a loopback server: what reaches the wire and how the answer's
// status becomes the result.
#include "plugin/telemetry/HttpSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace
{
/** Accepts one connection on 127.0.0.1, reads one request (headers and Content-Length body,
    each wait bounded) and answers with status and the extra header lines; with answer false it
    holds the connection without answering until it ends. */
class LoopbackServer
{
public:
    explicit LoopbackServer(int status, std::string extraHeaders = "", bool answer = true)
        : status(status), extraHeaders(std::move(extraHeaders)), answering(answer)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        received = std::async(std::launch::async, [this] { return serveOne(); });
    }
    ~LoopbackServer()
    {
        if (received.valid())
            received.wait_for(std::chrono::seconds(5));
        if (listener >= 0)
            ::close(listener);
    }

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/capture/"; }
    /** The request as the server read it ("" when none came within 5 s). */
    std::string request()
    {
        if (!received.valid() || received.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            return {};
        return received.get();
    }

    /** Waits (5 s at most) until a whole request was read; whether one was. */
    bool waitForRequest() const
    {
        for (int i = 0; i < 500 && !arrived; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return arrived;
    }

    int port = 0;

private:
    static bool readable(int fd) { pollfd p{fd, POLLIN, 0}; return ::poll(&p, 1, 5000) == 1; }

    std::string serveOne()
    {
        if (!readable(listener))
            return {};
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            return {};
        std::string text;
        char buffer[4096];
        for (;;)
        {
            const std::size_t end = text.find("\r\n\r\n");
            if (end != std::string::npos)
            {
                std::string head = text.substr(0, end);
                for (char& ch : head)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                const std::size_t at = head.find("content-length:");
                const std::size_t want = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
                if (text.size() >= end + 4 + want)
                    break;
            }
            if (!readable(connection))
                break;
            const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        arrived = true;
        if (!answering)
            readable(connection); // until the client goes (or 5 s pass)
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + extraHeaders +
                                   "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
        if (answering)
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(connection);
        return text;
    }

    int status;
    std::string extraHeaders;
    bool answering;
    int listener = -1;
    std::atomic<bool> arrived{false};
    std::future<std::string> received;
};

TEST(TelemetryTransport, PostsTheBodyAndHeadersAndReadsTheStatus)
{
    struct Case
    {
        int status;
        bool delivered;
    };
    for (const Case c : {Case{200, true}, Case{204, true}, Case{500, false}, Case{404, false}})
    {
        LoopbackServer server(c.status);
        ASSERT_NE(server.port, 0);
        const std::string body = R"({"event":"session.start","n":1})";
        EXPECT_EQ(Analytics::JuceHttpSession().request(server.url(), "Content-Type: application/json", body), c.delivered)
            << c.status;
        const std::string request = server.request();
        EXPECT_EQ(request.rfind("POST /capture/ HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("Content-Type: application/json"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\n\r\n" + body), std::string::npos) << request;
    }
}

TEST(TelemetryTransport, OnlyHttpsLeavesTheMachine)
{
    // The same loopback server, but through the production entry: plain http is refused before
    // any connection is made.
    LoopbackServer server(200);
    ASSERT_NE(server.port, 0);
    Analytics::JuceHttpSession session;
    EXPECT_FALSE(session.send(server.url(), "", "{}"));
    // Unblock the server's accept so it ends now rather than at its deadline.
    EXPECT_TRUE(Analytics::JuceHttpSession().request(server.url(), "", "{}"));
}

TEST(TelemetryTransport, NothingListeningFailsPromptly)
{
    LoopbackServer closed(200);
    const std::string url = closed.url();
    EXPECT_TRUE(Analytics::JuceHttpSession().request(url, "", "{}")); // serves its one request
    closed.request();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Analytics::JuceHttpSession().request(url, "", "{}"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "bounded by the connection time-out";
}

// A redirect may lead to another address, plain http included, which the "https only" check of
// the first address never sees: no redirect is followed, and an answer of 3xx is a failure.
TEST(TelemetryTransport, NoRedirectIsFollowed)
{
    LoopbackServer elsewhere(200);
    ASSERT_NE(elsewhere.port, 0);
    LoopbackServer redirecting(302, "Location: http://127.0.0.1:" + std::to_string(elsewhere.port) + "/elsewhere/\r\n");
    ASSERT_NE(redirecting.port, 0);
    EXPECT_FALSE(Analytics::JuceHttpSession().request(redirecting.url(), "", "{}"));
    EXPECT_EQ(redirecting.request().rfind("POST /capture/ HTTP/1.1\r\n", 0), 0u);
    // The other server's one request is this test's own, not the redirected one.
    EXPECT_TRUE(Analytics::JuceHttpSession().request(elsewhere.url(), "", "{}"));
    const std::string seen = elsewhere.request();
    EXPECT_EQ(seen.rfind("POST /capture/ HTTP/1.1\r\n", 0), 0u) << seen;
}

// A request to a server that never answers ends at once when the session cancels it (the session
// then joins its sender before the module may go), and later requests fail without connecting.
TEST(TelemetryTransport, ACancelEndsTheRequestInFlight)
{
    LoopbackServer silent(200, "", false);
    ASSERT_NE(silent.port, 0);
    Analytics::JuceHttpSession session;
    auto result = std::async(std::launch::async, [&] { return session.request(silent.url(), "", "{}"); });
    ASSERT_TRUE(silent.waitForRequest()) << "the request never arrived";
    session.cancel();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "the cancelled request went on";
    EXPECT_FALSE(result.get());
    EXPECT_FALSE(session.request(silent.url(), "", "{}"));
}
} // namespace
