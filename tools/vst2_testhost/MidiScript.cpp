#include "MidiScript.h"

#include "kernel/NumberText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace V3TestHost
{
namespace
{
bool readInt(const std::string& word, std::int64_t low, std::int64_t high, std::int64_t& out)
{
    return Tolvane::parseInt(word, out) && out >= low && out <= high;
}

bool readHexByte(const std::string& word, std::int64_t& out)
{
    if (word.empty() || word.size() > 2)
        return false;
    out = 0;
    for (char c : word)
    {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        out = out * 16 + digit;
    }
    return true;
}

bool readTime(const std::string& word, double sampleRate, std::int64_t& frame)
{
    if (!word.empty() && word.back() == 's')
    {
        double seconds = 0.0;
        if (!Tolvane::parseDouble(word.substr(0, word.size() - 1), seconds) || seconds < 0.0 || seconds > 86400.0)
            return false;
        frame = static_cast<std::int64_t>(std::llround(seconds * sampleRate));
        return true;
    }
    return readInt(word, 0, std::int64_t{1} << 40, frame);
}
} // namespace

bool parseMidiScript(const std::string& text, double sampleRate, std::vector<TimedMidi>& events, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    std::vector<TimedMidi> parsed;
    while (std::getline(lines, line))
    {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        std::vector<std::string> w;
        for (std::string f; fields >> f;)
            w.push_back(f);
        if (w.empty())
            continue;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        TimedMidi e;
        if (!readTime(w[0], sampleRate, e.frame))
            return fail("bad time '" + w[0] + "'");
        if (w.size() < 2)
            return fail("missing message");
        const std::string& kind = w[1];
        std::int64_t a = 0, b = 0, c = 0;
        const auto args = [&](std::size_t count) { return w.size() == 2 + count; };
        if (kind == "on" || kind == "off" || kind == "cc")
        {
            const bool optionalVelocity = kind == "off" && args(2);
            if (!args(3) && !optionalVelocity)
                return fail("'" + kind + "' takes channel, number and value");
            if (!readInt(w[2], 0, 15, a) || !readInt(w[3], 0, 127, b) || (!optionalVelocity && !readInt(w[4], 0, 127, c)))
                return fail("value out of range");
            const std::uint8_t status = kind == "on" ? 0x90 : (kind == "off" ? 0x80 : 0xB0);
            e.bytes[0] = static_cast<std::uint8_t>(status | a);
            e.bytes[1] = static_cast<std::uint8_t>(b);
            e.bytes[2] = static_cast<std::uint8_t>(c);
        }
        else if (kind == "bend")
        {
            if (!args(2) || !readInt(w[2], 0, 15, a) || !readInt(w[3], 0, 16383, b))
                return fail("'bend' takes channel 0-15 and a value 0-16383");
            e.bytes[0] = static_cast<std::uint8_t>(0xE0 | a);
            e.bytes[1] = static_cast<std::uint8_t>(b & 0x7F);
            e.bytes[2] = static_cast<std::uint8_t>(b >> 7);
        }
        else if (kind == "pc")
        {
            if (!args(2) || !readInt(w[2], 0, 15, a) || !readInt(w[3], 0, 127, b))
                return fail("'pc' takes channel 0-15 and a program 0-127");
            e.bytes[0] = static_cast<std::uint8_t>(0xC0 | a);
            e.bytes[1] = static_cast<std::uint8_t>(b);
        }
        else if (kind == "raw")
        {
            if (!args(3) || !readHexByte(w[2], a) || !readHexByte(w[3], b) || !readHexByte(w[4], c))
                return fail("'raw' takes three hex bytes");
            e.bytes[0] = static_cast<std::uint8_t>(a);
            e.bytes[1] = static_cast<std::uint8_t>(b);
            e.bytes[2] = static_cast<std::uint8_t>(c);
        }
        else
            return fail("unknown message '" + kind + "'");
        parsed.push_back(e);
    }
    std::stable_sort(parsed.begin(), parsed.end(), [](const TimedMidi& x, const TimedMidi& y) { return x.frame < y.frame; });
    events = std::move(parsed);
    return true;
}
} // namespace V3TestHost
