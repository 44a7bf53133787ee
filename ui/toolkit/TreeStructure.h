#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tolvane
{
/** A flat list of menu entry titles. A title names its submenu path by the characters of
    separators ("Bass\\Synth\\Acid") and may start with a flag prefix: the byte 0x01, flag letters
    ("!" disabled, "T" title, "*" checked, "-" separator) and a space. */
class TreeStructure
{
public:
    /** The shared separator string: a single backslash. */
    static const char* const backslashSeparator;

    /** An empty list with room for reserve titles; separators stays owned by the caller. */
    explicit TreeStructure(const char* separators = "", std::size_t reserve = 0);
    /** Every title of the null-terminated array (none when titles is null). */
    TreeStructure(const char* const* titles, const char* separators);
    TreeStructure(const TreeStructure&) = default;
    TreeStructure(TreeStructure&&) noexcept = default;
    TreeStructure& operator=(const TreeStructure&) = default;
    TreeStructure& operator=(TreeStructure&&) noexcept = default;
    virtual ~TreeStructure() = default;

    /** Removes every title, without notification. */
    virtual void clear();
    /** Sorts the titles from index from to the end by bytes; onItemChanged for each of them. */
    virtual void sortItems(std::size_t from);
    virtual void onItemChanged(std::size_t index) { (void)index; }
    virtual void onItemsChanged() {}

    /** Appends title (an empty one is ignored). */
    void addItem(const std::string& title);
    /** Appends prefix + title (ignored when that is empty). */
    void addItem(const std::string& title, const std::string& prefix);
    /** Appends every title, empty ones included. */
    void addItems(const char* const* titles);
    void addItems(const std::vector<std::string>& titles);
    /** False (nothing changes) for an index outside the list or an empty title. */
    bool setItem(std::int64_t index, const std::string& title);
    void swapItems(std::size_t a, std::size_t b);
    void removeAllItems();
    /** The first index whose title equals title byte for byte, or -1. */
    [[nodiscard]] std::int32_t indexOf(const std::string& title) const;
    /** Appends the path parts of title (empty parts count). */
    void split(const std::string& title, std::vector<std::string>& parts) const;
    [[nodiscard]] std::string getLeafTitle(std::size_t index) const;
    /** The title without the three bytes from its first 0x01 (one flag letter and its space). */
    [[nodiscard]] std::string getDisplayTitle(std::size_t index) const;

    [[nodiscard]] std::size_t getCount() const noexcept { return items.size(); }
    [[nodiscard]] const std::string& getItem(std::size_t index) const { return items.at(index); }
    [[nodiscard]] const std::vector<std::string>& getItems() const noexcept { return items; }
    [[nodiscard]] const char* getSeparators() const noexcept { return separators; }

protected:
    std::vector<std::string> items;
    const char* separators;
};

/** A tree whose entries carry one value of type T each, bound to their index. Its entries are
    never sorted, so the values stay with their entries. */
template <typename T>
class TreeStructureWithData : public TreeStructure
{
public:
    using TreeStructure::TreeStructure;
    using TreeStructure::addItem;

    /** addItem(title), then value under the last index unless that index already has one (an
        empty title adds no entry and so binds the value to no reachable index). */
    void addItem(const std::string& title, const T& v)
    {
        TreeStructure::addItem(title);
        if (items.empty())
            return;
        data.emplace(static_cast<std::uint64_t>(items.size() - 1), v);
    }
    void clear() override
    {
        TreeStructure::clear();
        data.clear();
    }
    void sortItems(std::size_t) override {}
    /** The value of index (inserted as T's zero value when there is none). */
    T& getData(std::size_t index) { return data[static_cast<std::uint64_t>(index)]; }
    [[nodiscard]] const std::map<std::uint64_t, T>& getAllData() const noexcept { return data; }

protected:
    std::map<std::uint64_t, T> data;
};

extern template class TreeStructureWithData<float>;
extern template class TreeStructureWithData<std::int32_t>;
extern template class TreeStructureWithData<std::pair<std::int32_t, std::int32_t>>;
} // namespace Tolvane
