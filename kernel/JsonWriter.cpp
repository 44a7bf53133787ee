#include "kernel/JsonWriter.h"

#include "kernel/JsonObject.h"
#include "kernel/NumberText.h"

namespace Znt
{
namespace
{
void appendNumber(std::string& text, double number)
{
    const std::size_t start = text.size();
    Tolvane::appendFixed(text, number, 8); // non-finite values come out as 0.00000000
    const std::size_t point = text.find('.', start);
    if (point == std::string::npos)
    {
        text += ".0";
        return;
    }
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.push_back('0');
}

void appendScalar(std::string& text, const picojson::value& value)
{
    if (value.is<picojson::null>())
        text += "null";
    else if (value.is<bool>())
        text += value.get<bool>() ? "true" : "false";
    else if (value.is<std::int64_t>()) // test before double: an integer also answers is<double>
        text += Tolvane::formatInt(value.get<std::int64_t>());
    else if (value.is<double>())
        appendNumber(text, value.get<double>());
    else if (value.is<std::string>())
        text += value.get<std::string>();
    else if (value.is<picojson::array>())
        text += "array";
    else
        text += "object";
}

// depth: open objects (the indentation); nesting: open arrays and objects. A value nested past
// what the reader accepts can only be built in code; it is written as null rather than let the
// recursion run out of stack.
void write(const picojson::value& value, std::string& text, int depth, std::size_t nesting)
{
    const bool container = value.is<picojson::object>() || value.is<picojson::array>();
    if (container && nesting >= Tolvane::JsonText::kMaxDepth)
        text += "null";
    else if (value.is<picojson::object>())
    {
        const auto& members = value.get<picojson::object>();
        text += "{\n";
        bool first = true;
        for (const auto& [key, member] : members)
        {
            if (!first)
                text += ",\n";
            first = false;
            text.append(static_cast<std::size_t>(depth + 1), '\t');
            writeJsonString(key, text);
            text += ':';
            write(member, text, depth + 1, nesting + 1);
        }
        text += '\n';
        text.append(static_cast<std::size_t>(depth), '\t');
        text += '}';
    }
    else if (value.is<picojson::array>())
    {
        text += '[';
        bool first = true;
        for (const auto& element : value.get<picojson::array>())
        {
            if (!first)
                text += ',';
            first = false;
            write(element, text, depth, nesting + 1);
        }
        text += ']';
    }
    else if (value.is<std::string>())
        writeJsonString(value.get<std::string>(), text);
    else
        appendScalar(text, value);
}
} // namespace

void serializeJson(const picojson::value& value, std::string& text)
{
    write(value, text, 0, 0);
}

std::string jsonValueToText(const picojson::value& value)
{
    std::string text;
    appendScalar(text, value);
    return text;
}

void writeJsonString(const std::string& string, std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    text.reserve(text.size() + string.size() + 2);
    text += '"';
    for (const char c : string)
    {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte)
        {
        case '\b': text += "\\b"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\f': text += "\\f"; break;
        case '\r': text += "\\r"; break;
        case '"': text += "\\\""; break;
        case '/': text += "\\/"; break;
        case '\\': text += "\\\\"; break;
        default:
            if (byte < 0x20 || byte == 0x7f)
            {
                text += "\\u00";
                text += hex[byte >> 4];
                text += hex[byte & 0xf];
            }
            else
                text += c;
        }
    }
    text += '"';
}
} // namespace Znt
