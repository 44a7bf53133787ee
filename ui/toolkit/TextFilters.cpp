#include "ui/toolkit/TextFilters.h"

#include <algorithm>

namespace Tolvane::TextFilters
{
namespace
{
template <typename Keep>
bool keepOnly(std::string& text, Keep keep)
{
    const std::size_t before = text.size();
    std::erase_if(text, [&](char c) { return !keep(c); });
    return text.size() != before;
}
} // namespace

bool removeCharacters(std::string& text, std::string_view set)
{
    return keepOnly(text, [&](char c) { return set.find(c) == std::string_view::npos; });
}

bool removeFileNameCharacters(std::string& text)
{
    return removeCharacters(text, fileNameCharacters);
}

bool removeNameCharacters(std::string& text)
{
    return removeCharacters(text, nameCharacters);
}

bool digitsOnly(std::string& text)
{
    return keepOnly(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool decimalOnly(std::string& text)
{
    return keepOnly(text, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}
} // namespace Tolvane::TextFilters
