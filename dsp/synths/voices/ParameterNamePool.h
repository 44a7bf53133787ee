#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Olvex::J5M
{
/** Owned texts for a parameter table built at run time: the rows point into the pool, which
    lives as long as its table. Texts never move once stored. Construction time only. */
class ParameterNamePool
{
public:
    /** Stores a copy (null counts as empty) and answers the stored text. */
    const char* add(const char* text)
    {
        const std::size_t n = text ? std::strlen(text) : 0;
        auto copy = std::make_unique<char[]>(n + 1);
        if (n)
            std::memcpy(copy.get(), text, n);
        copy[n] = '\0';
        texts.push_back(std::move(copy));
        return texts.back().get();
    }
    /** text followed by the decimal number, no separator ("Env" 2 -> "Env2"). */
    const char* addNumbered(const char* text, long long number)
    {
        return add((std::string(text ? text : "") + std::to_string(number)).c_str());
    }
    /** text followed by two decimal numbers, no separators ("FM" 1 2 -> "FM12"). */
    const char* addNumberedPair(const char* text, long long a, long long b)
    {
        return add((std::string(text ? text : "") + std::to_string(a) + std::to_string(b)).c_str());
    }
    /** text, number and suffix joined ("Random", 2, " Skew" -> "Random2 Skew"). */
    const char* addNumberedWithSuffix(const char* text, long long number, const char* suffix)
    {
        return add((std::string(text ? text : "") + std::to_string(number) + (suffix ? suffix : "")).c_str());
    }
    [[nodiscard]] std::size_t size() const noexcept { return texts.size(); }

private:
    std::vector<std::unique_ptr<char[]>> texts;
};
} // namespace Olvex::J5M
