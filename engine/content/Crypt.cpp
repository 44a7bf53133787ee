#include "engine/content/Crypt.h"

#include <utility>

namespace Znt
{
namespace
{
// KISS seeds; each is offset by one key byte.
constexpr std::uint32_t kSeed1 = 123456789u;
constexpr std::uint32_t kSeed2 = 362436000u;
constexpr std::uint32_t kSeed3 = 521288629u;
constexpr std::uint32_t kSeed4 = 7654321u;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::uint32_t keyByte(std::string_view key, std::size_t i)
{
    if (i >= key.size())
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(key[i])));
}

int base64Value(unsigned char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9')
        return ch - '0' + 52;
    if (ch == '+')
        return 62;
    if (ch == '/')
        return 63;
    return -1;
}
} // namespace

Crypt::Crypt(std::string_view key)
{
    x = kSeed1 + keyByte(key, 0);
    y = kSeed2 + keyByte(key, 1);
    z = kSeed3 + keyByte(key, 2);
    c = kSeed4 + keyByte(key, 3);
    t = 0;
    for (int i = 0; i < 256; ++i)
        p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (int round = 0; round < 4096; ++round)
    {
        const std::uint32_t k1 = nextKiss();
        const std::uint32_t k2 = nextKiss();
        std::swap(p[k1 & 255u], p[k2 & 255u]);
    }
    for (int i = 0; i < 256; ++i)
        q[p[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
}

std::uint32_t Crypt::nextKiss() noexcept
{
    x = 69069u * x + 12345u;
    y ^= y << 13;
    y ^= y >> 17;
    y ^= y << 5;
    t = a * z + c;
    c = static_cast<std::uint32_t>(t >> 32);
    z = static_cast<std::uint32_t>(t);
    return x + y + z;
}

void Crypt::scrambleInPlace(std::string& text) const
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(p[(byte + i) & 255u]);
    }
}

void Crypt::unscrambleInPlace(std::string& text) const
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>((q[byte] - i) & 255u);
    }
}

std::string Crypt::scramble(std::string_view text) const
{
    std::string copy(text);
    scrambleInPlace(copy);
    return toBase64(copy);
}

std::string Crypt::unscramble(std::string_view base64) const
{
    std::string bytes = fromBase64(base64);
    unscrambleInPlace(bytes);
    return bytes;
}

std::string Crypt::toBase64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char ch : bytes)
    {
        bits = (bits << 8) | static_cast<unsigned char>(ch);
        count += 8;
        while (count >= 6)
        {
            count -= 6;
            out += kAlphabet[(bits >> count) & 63u];
        }
    }
    if (count > 0)
        out += kAlphabet[(bits << (6 - count)) & 63u];
    return out;
}

std::string Crypt::fromBase64(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char ch : text)
    {
        const int value = base64Value(static_cast<unsigned char>(ch)); // white space and "=" are not in it
        if (value < 0)
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            out += static_cast<char>((bits >> count) & 255u);
        }
    }
    return out;
}
} // namespace Znt
