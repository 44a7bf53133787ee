#include "ui/toolkit/TreeStructure.h"

#include <algorithm>
#include <cstring>

namespace Tolvane
{
const char* const TreeStructure::backslashSeparator = "\\";

template class TreeStructureWithData<float>;
template class TreeStructureWithData<std::int32_t>;
template class TreeStructureWithData<std::pair<std::int32_t, std::int32_t>>;

TreeStructure::TreeStructure(const char* seps, std::size_t reserve) : separators(seps != nullptr ? seps : "")
{
    items.reserve(reserve);
}

TreeStructure::TreeStructure(const char* const* titles, const char* seps) : separators(seps != nullptr ? seps : "")
{
    if (titles == nullptr)
        return;
    for (; *titles != nullptr; ++titles)
        items.emplace_back(*titles);
}

void TreeStructure::clear()
{
    items.clear();
}

void TreeStructure::sortItems(std::size_t from)
{
    if (from >= items.size())
        return;
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(from), items.end());
    for (std::size_t i = from; i < items.size(); ++i)
        onItemChanged(i);
}

void TreeStructure::addItem(const std::string& title)
{
    if (title.empty())
        return;
    items.push_back(title);
    onItemChanged(items.size() - 1);
    onItemsChanged();
}

void TreeStructure::addItem(const std::string& title, const std::string& prefix)
{
    addItem(prefix + title);
}

void TreeStructure::addItems(const char* const* titles)
{
    if (titles != nullptr)
        for (; *titles != nullptr; ++titles)
        {
            items.emplace_back(*titles);
            onItemChanged(items.size() - 1);
        }
    onItemsChanged();
}

void TreeStructure::addItems(const std::vector<std::string>& titles)
{
    for (const auto& t : titles)
    {
        items.push_back(t);
        onItemChanged(items.size() - 1);
    }
    onItemsChanged();
}

bool TreeStructure::setItem(std::int64_t index, const std::string& title)
{
    if (index < 0 || static_cast<std::size_t>(index) >= items.size() || title.empty())
        return false;
    items[static_cast<std::size_t>(index)] = title;
    onItemChanged(static_cast<std::size_t>(index));
    return true;
}

void TreeStructure::swapItems(std::size_t a, std::size_t b)
{
    if (a == b || a >= items.size() || b >= items.size())
        return;
    std::swap(items[a], items[b]);
    onItemChanged(a);
    onItemChanged(b);
}

void TreeStructure::removeAllItems()
{
    std::vector<std::string>().swap(items);
    onItemsChanged();
}

std::int32_t TreeStructure::indexOf(const std::string& title) const
{
    const auto it = std::find(items.begin(), items.end(), title);
    return it == items.end() ? -1 : static_cast<std::int32_t>(it - items.begin());
}

void TreeStructure::split(const std::string& title, std::vector<std::string>& parts) const
{
    if (*separators == '\0')
    {
        parts.push_back(title);
        return;
    }
    std::string part;
    for (const char c : title)
    {
        if (std::strchr(separators, c) != nullptr && c != '\0')
        {
            parts.push_back(part);
            part.clear();
        }
        else
            part += c;
    }
    parts.push_back(part);
}

std::string TreeStructure::getLeafTitle(std::size_t index) const
{
    if (index >= items.size())
        return {};
    std::vector<std::string> parts;
    split(items[index], parts);
    return parts.back();
}

std::string TreeStructure::getDisplayTitle(std::size_t index) const
{
    if (index >= items.size())
        return {};
    std::string t = items[index];
    const auto at = t.find('\x01');
    if (at != std::string::npos)
        t.erase(at, 3);
    return t;
}
} // namespace Tolvane
