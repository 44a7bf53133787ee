#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Tolvane
{
/** A key table read from ".properties" text: keys and values as bytes, no character-set
    conversion. Any input parses: every line is a blank line, a comment or an entry. */
class PropertiesLoader
{
public:
    using Table = std::unordered_map<std::string, std::string>;

    PropertiesLoader() = default;
    virtual ~PropertiesLoader() = default;
    PropertiesLoader(const PropertiesLoader&) = default;
    PropertiesLoader& operator=(const PropertiesLoader&) = default;

    /** Parses the file; adds nothing when it is no regular file, cannot be read or is larger
        than kMaxContentFileBytes. */
    void loadFile(const std::string& path);
    void loadStream(std::istream& stream);
    void loadText(std::string_view text);

    /** Reads one logical line at the stream's position (see the parser rules in the source). */
    void parseEntry(std::istream& stream);

    [[nodiscard]] const Table& getTable() const noexcept { return table; }
    [[nodiscard]] Table& getTable() noexcept { return table; }

protected:
    Table table;
};
} // namespace Tolvane
