#pragma once

#include <mutex>
#include <string>

namespace juce
{
class WebInputStream;
}

namespace Analytics
{
/** Sends one request to the analytics endpoint. Implementations must return within a bounded
    time, and at once after cancel(); the sender thread is the only caller of send and post. */
class HttpSession
{
public:
    virtual ~HttpSession() = default;
    /** POSTs body to url with the extra headers; true for a status 200..299. */
    virtual bool post(const std::string& url, const std::string& headers, const std::string& body)
    {
        return send(url, headers, body);
    }
    virtual bool send(const std::string& url, const std::string& headers, const std::string& body) = 0;
    /** From another thread: ends the request in flight as soon as it can, and fails every later
        one (the session is closing). */
    virtual void cancel() {}
};

/** JUCE's web requests (through the system's libcurl, which verifies the server's certificate):
    1000 ms connection time-out, HTTPS only (any other scheme fails without a connection), and no
    redirect followed, so a request never goes on to another address or scheme (an answer of
    3xx is a failure). */
class JuceHttpSession final : public HttpSession
{
public:
    bool send(const std::string& url, const std::string& headers, const std::string& body) override;
    void cancel() override;

    /** The request itself, for any scheme JUCE reaches: true for a status 200..299. send is the
        only production caller; tests reach a loopback server through it. */
    bool request(const std::string& url, const std::string& headers, const std::string& body);

private:
    std::mutex mutex;
    juce::WebInputStream* current = nullptr; ///< the request in flight, under mutex
    bool cancelled = false;
};
} // namespace Analytics
