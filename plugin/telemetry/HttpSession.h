#pragma once

#include <string>

namespace Analytics
{
/** Sends one request to the analytics endpoint. Implementations must return within a bounded
    time; the sender thread is the only caller. */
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
};

/** JUCE's URL requests (through the system's libcurl, which verifies the server's certificate):
    1000 ms connection time-out, at most 5 redirects, HTTPS only (any other scheme fails without a
    connection). */
class JuceHttpSession final : public HttpSession
{
public:
    bool send(const std::string& url, const std::string& headers, const std::string& body) override;

    /** The request itself, for any scheme JUCE reaches: true for a status 200..299. send is the
        only production caller; tests reach a loopback server through it. */
    static bool postRequest(const std::string& url, const std::string& headers, const std::string& body);
};
} // namespace Analytics
