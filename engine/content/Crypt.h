#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Znt
{
/** The engine's keyed text scrambler: a byte substitution derived from a key string, with a
    position offset, carried as Base64 text. Unscrambling with another key gives other bytes,
    never an error. Tables are only read after construction. */
class Crypt
{
public:
    /** Builds the substitution tables from the first four bytes of key (a shorter key adds
        nothing for the missing bytes). */
    explicit Crypt(std::string_view key);
    virtual ~Crypt() = default;

    /** Byte i becomes P[(byte + i) mod 256]. */
    void scrambleInPlace(std::string& text) const;
    /** Byte i becomes (Q[byte] - i) mod 256. */
    void unscrambleInPlace(std::string& text) const;
    /** A scrambled copy of text as Base64. */
    [[nodiscard]] std::string scramble(std::string_view text) const;
    /** The text of Base64 produced by scramble with the same key. */
    [[nodiscard]] std::string unscramble(std::string_view base64) const;

    /** Standard alphabet, most significant bits first, no padding characters. */
    [[nodiscard]] static std::string toBase64(std::string_view bytes);
    /** Skips white space and every character outside the alphabet ("=" included); leftover
        bits at the end are dropped. */
    [[nodiscard]] static std::string fromBase64(std::string_view text);

    /** The forward table P (a permutation of 0..255). */
    [[nodiscard]] const std::array<std::uint8_t, 256>& forwardTable() const noexcept { return p; }
    /** The inverse table Q: Q[P[i]] = i. */
    [[nodiscard]] const std::array<std::uint8_t, 256>& inverseTable() const noexcept { return q; }

private:
    std::uint32_t nextKiss() noexcept;

    std::array<std::uint8_t, 256> p{};
    std::array<std::uint8_t, 256> q{};
    // Marsaglia's KISS generator.
    std::uint32_t x = 0, y = 0, z = 0, c = 0;
    std::uint64_t t = 0;
    std::uint64_t a = 698769069u;
};
} // namespace Znt
