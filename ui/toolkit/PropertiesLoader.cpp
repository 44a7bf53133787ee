#include "ui/toolkit/PropertiesLoader.h"

#include "platform/base/RegularFile.h"
#include "platform/base/TextBlanks.h"

#include <sstream>

namespace Tolvane
{
namespace
{
std::string trim(const std::string& s)
{
    return std::string(trimmedSpace(s));
}
} // namespace

void PropertiesLoader::loadFile(const std::string& path)
{
    std::string text;
    if (Tolvane::readRegularFile(path, kMaxContentFileBytes, text))
        loadText(text);
}

void PropertiesLoader::loadStream(std::istream& stream)
{
    while (stream.good() && stream.peek() != std::char_traits<char>::eof())
        parseEntry(stream);
}

void PropertiesLoader::loadText(std::string_view text)
{
    std::istringstream in{std::string(text)};
    loadStream(in);
}

void PropertiesLoader::parseEntry(std::istream& in)
{
    constexpr int eof = std::char_traits<char>::eof();
    int c = in.peek();
    while (c != eof && isBlank(static_cast<char>(c)))
    {
        in.get();
        c = in.peek();
    }
    if (c == eof)
        return;
    if (c == '#' || c == '!')
    {
        // A comment runs to the end of its line.
        while ((c = in.get()) != eof && c != '\n' && c != '\r')
        {
        }
        return;
    }
    std::string key;
    bool separated = false;
    while ((c = in.get()) != eof)
    {
        if (c == '=' || c == ':')
        {
            separated = true;
            break;
        }
        if (c == '\n' || c == '\r')
            break;
        key += static_cast<char>(c);
    }
    std::string value;
    if (separated)
    {
        while ((c = in.peek()) != eof)
        {
            in.get();
            if (c == '\0')
                break; // ends the value; the rest of the line is parsed as a new entry
            if (c == '\n' || c == '\r')
                break;
            if (c != '\\')
            {
                value += static_cast<char>(c);
                continue;
            }
            const int e = in.get();
            if (e == eof)
                break;
            switch (e)
            {
            case 't': value += '\t'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 'f': value += '\f'; break;
            case '\r':
                if (in.peek() == '\n')
                    in.get();
                break; // continuation: the next line's leading blanks are kept
            case '\n': break;
            default: value += static_cast<char>(e); break;
            }
        }
    }
    table[trim(key)] = trim(value);
}
} // namespace Tolvane
