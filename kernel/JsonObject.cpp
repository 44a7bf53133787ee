#include "kernel/JsonObject.h"

#include "kernel/JsonWriter.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/RegularFile.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

namespace Tolvane
{
namespace JsonText
{
namespace
{
/** picojson's own context counts arrays only (an object never lowers its budget and every
    closing brace raises it), so nested objects recurse without end. This one counts both
    kinds, counts every value read against kMaxValues, and remembers which limit, not the
    syntax, ended the parse. */
class DepthLimitedContext
{
public:
    enum class Refusal
    {
        none,
        tooDeep,
        tooManyValues,
    };
    struct Budget
    {
        std::size_t levels = 0; // arrays and objects open
        std::size_t values = 1; // values read so far, the text's own value first
        Refusal refusal = Refusal::none;
    };

    DepthLimitedContext(picojson::value* target, Budget& shared) : out(target), budget(shared) {}
    DepthLimitedContext(const DepthLimitedContext&) = delete;
    DepthLimitedContext& operator=(const DepthLimitedContext&) = delete;

    bool set_null()
    {
        *out = picojson::value();
        return true;
    }
    bool set_bool(bool b)
    {
        *out = picojson::value(b);
        return true;
    }
    bool set_int64(std::int64_t i)
    {
        *out = picojson::value(i);
        return true;
    }
    bool set_number(double f)
    {
        *out = picojson::value(f);
        return true;
    }
    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in)
    {
        *out = picojson::value(picojson::string_type, false);
        return picojson::_parse_string(out->get<std::string>(), in);
    }
    bool parse_array_start()
    {
        if (!open())
            return false;
        *out = picojson::value(picojson::array_type, false);
        return true;
    }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t)
    {
        if (!count())
            return false;
        auto& a = out->get<picojson::array>();
        a.push_back(picojson::value());
        DepthLimitedContext item(&a.back(), budget);
        return picojson::_parse(item, in);
    }
    bool parse_array_stop(std::size_t)
    {
        --budget.levels;
        return true;
    }
    bool parse_object_start()
    {
        if (!open())
            return false;
        *out = picojson::value(picojson::object_type, false);
        return true;
    }
    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key)
    {
        if (!count())
            return false;
        DepthLimitedContext item(&out->get<picojson::object>()[key], budget);
        return picojson::_parse(item, in);
    }
    bool parse_object_stop()
    {
        --budget.levels;
        return true;
    }

private:
    // Every value but the text's own is an element or a member, counted before it is read
    // (picojson ignores what the scalar setters return).
    bool count() noexcept
    {
        if (budget.values >= kMaxValues)
        {
            budget.refusal = Refusal::tooManyValues;
            return false;
        }
        ++budget.values;
        return true;
    }
    bool open() noexcept
    {
        if (budget.levels >= kMaxDepth)
        {
            budget.refusal = Refusal::tooDeep;
            return false;
        }
        ++budget.levels;
        return true;
    }

    picojson::value* out;
    Budget& budget;
};
} // namespace

std::string parse(std::string_view text, picojson::value& out)
{
    try
    {
        picojson::value parsed;
        DepthLimitedContext::Budget budget;
        DepthLimitedContext context(&parsed, budget);
        picojson::input<std::string_view::const_iterator> in(text.begin(), text.end());
        if (picojson::_parse(context, in))
        {
            out.swap(parsed);
            return {};
        }
        if (budget.refusal == DepthLimitedContext::Refusal::tooDeep)
            return "nesting deeper than " + std::to_string(kMaxDepth) + " levels at line " + std::to_string(in.line());
        if (budget.refusal == DepthLimitedContext::Refusal::tooManyValues)
            return "more than " + std::to_string(kMaxValues) + " values at line " + std::to_string(in.line());
        // The parser's own message quotes the rest of the line, which for a deeply nested or a
        // one-line text is the whole input: quote only the start of it.
        std::string error = "syntax error at line " + std::to_string(in.line()) + " near: ";
        std::size_t quoted = 0;
        for (int ch = in.getc(); ch != -1 && ch != '\n'; ch = in.getc())
        {
            if (ch < ' ')
                continue;
            // Stop at a character boundary: a UTF-8 sequence is never cut.
            if (quoted >= kMaxQuotedInput && (static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            {
                error += "...";
                break;
            }
            error.push_back(static_cast<char>(ch));
            ++quoted;
        }
        return error;
    }
    catch (const std::overflow_error&)
    {
        return "number out of range";
    }
    catch (const std::exception& e)
    {
        return std::string("cannot parse: ") + e.what();
    }
}

FileResult readFile(const std::string& path, std::string& out)
{
    // Only a regular file: a FIFO in place of "config.json" or a state would block its reader.
    std::FILE* file = openRegularFile(path, "rb");
    if (file == nullptr)
        return FileResult::cannotOpen;
    std::string bytes;
    char buffer[65536];
    FileResult result = FileResult::ok;
    for (;;)
    {
        const std::size_t n = std::fread(buffer, 1, sizeof(buffer), file);
        if (n > kMaxFileSize - bytes.size())
        {
            result = FileResult::tooLarge;
            break;
        }
        bytes.append(buffer, n);
        if (n < sizeof(buffer))
        {
            if (std::ferror(file) != 0)
                result = FileResult::ioError;
            break;
        }
    }
    std::fclose(file);
    if (result == FileResult::ok)
        out.swap(bytes);
    return result;
}

FileResult writeFile(const std::string& path, std::string_view bytes, StreamTargets streams)
{
    AtomicFileWriter writer(path, streams);
    if (!writer.isOpen())
        return FileResult::cannotOpen;
    writer.write(bytes);
    return writer.commit() ? FileResult::ok : FileResult::ioError;
}
} // namespace JsonText

JsonObject::JsonObject() : value(picojson::object{})
{
}

const std::string& JsonObject::lastError()
{
    return picojson::get_last_error();
}

bool JsonObject::parse(const std::string& text)
{
    const std::string error = JsonText::parse(text, value);
    picojson::set_last_error(error);
    return error.empty();
}

bool JsonObject::loadFromFile(const std::string& path)
{
    std::string text;
    switch (JsonText::readFile(path, text))
    {
    case JsonText::FileResult::ok:
        break;
    case JsonText::FileResult::tooLarge:
        picojson::set_last_error("File is too large");
        return false;
    default:
        picojson::set_last_error("File not found");
        return false;
    }
    if (!parse(text))
        return false;
    if (value.is<picojson::object>())
        return true;
    picojson::set_last_error("File is not a json object");
    return false;
}

bool JsonObject::saveToFile(const std::string& path) const
{
    std::string text;
    Znt::serializeJson(value, text);
    switch (JsonText::writeFile(path, text))
    {
    case JsonText::FileResult::ok:
        return true;
    case JsonText::FileResult::cannotOpen:
        picojson::set_last_error("File not found");
        return false;
    default:
        picojson::set_last_error("Unable to write file");
        return false;
    }
}

int JsonObject::getInt(const std::string& key, int def) const
{
    const auto* member = Json::find(value, key);
    if (member == nullptr)
        return def;
    if (member->is<std::int64_t>())
        return static_cast<int>(static_cast<std::uint32_t>(member->get<std::int64_t>()));
    if (member->is<double>())
    {
        const double d = member->get<double>();
        if (d > static_cast<double>(std::numeric_limits<int>::min()) - 1.0
            && d < static_cast<double>(std::numeric_limits<int>::max()) + 1.0)
            return static_cast<int>(d);
    }
    return def;
}

float JsonObject::getFloat(const std::string& key, float def) const
{
    const auto f = static_cast<float>(Json::getNumber(value, key, def));
    return std::isfinite(f) ? f : def; // 1e300 in a file must not reach the engine as infinity
}

bool JsonObject::getBool(const std::string& key, bool def) const
{
    return Json::getBool(value, key, def);
}

void JsonObject::setMember(const std::string& key, picojson::value v)
{
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object{});
    value.get<picojson::object>()[key] = std::move(v);
}

void JsonObject::setInt(const std::string& key, int v)
{
    setMember(key, picojson::value(static_cast<std::int64_t>(v)));
}

void JsonObject::setFloat(const std::string& key, float v)
{
    // picojson refuses to hold a non-finite number (its constructor throws).
    setMember(key, picojson::value(std::isfinite(v) ? static_cast<double>(v) : 0.0));
}

void JsonObject::setBool(const std::string& key, bool v)
{
    setMember(key, picojson::value(v));
}
} // namespace Tolvane
