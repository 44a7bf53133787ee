#include "plugin/hosting/VSTXMLInfo.h"

#include "platform/base/TextBlanks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <expat.h>

namespace juce
{
namespace
{
/** One element of a parsed description: its name, attributes and child elements (text is not
    part of the format). */
struct Element
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Element>> children;
};

/** Deepest element nesting read; a deeper document is refused. */
constexpr int maxDepth = 256;

/** Builds the element tree with expat, which refuses malformed XML and expands no external
    entity. */
class TreeBuilder
{
public:
    std::unique_ptr<Element> parse(std::string_view source, std::string& error)
    {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        if (parser == nullptr)
        {
            error = "out of memory";
            return nullptr;
        }
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &TreeBuilder::start, &TreeBuilder::end);
        self = parser;
        const bool ok = source.size() <= static_cast<std::size_t>(INT_MAX)
                        && XML_Parse(parser, source.data(), static_cast<int>(source.size()), XML_TRUE) == XML_STATUS_OK;
        if (!ok)
            error = tooDeep ? "elements nested deeper than " + std::to_string(maxDepth)
                            : std::string("malformed XML at line ") + std::to_string(XML_GetCurrentLineNumber(parser)) +
                                  ": " + XML_ErrorString(XML_GetErrorCode(parser));
        XML_ParserFree(parser);
        return ok ? std::move(root) : nullptr;
    }

private:
    static void start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto& builder = *static_cast<TreeBuilder*>(data);
        if (static_cast<int>(builder.open.size()) >= maxDepth)
        {
            builder.tooDeep = true;
            XML_StopParser(builder.self, XML_FALSE);
            return;
        }
        auto element = std::make_unique<Element>();
        element->name = name;
        for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
            element->attributes.emplace_back(attributes[i], attributes[i + 1]);
        Element* added = element.get();
        if (builder.open.empty())
            builder.root = std::move(element);
        else
            builder.open.back()->children.push_back(std::move(element));
        builder.open.push_back(added);
    }

    static void end(void* data, const XML_Char*)
    {
        auto& builder = *static_cast<TreeBuilder*>(data);
        if (!builder.open.empty())
            builder.open.pop_back();
    }

    XML_Parser self = nullptr;
    std::unique_ptr<Element> root;
    std::vector<Element*> open;
    bool tooDeep = false;
};

bool isNamed(const Element* node, const char* name) noexcept
{
    return node->name == name;
}

/** The element children of node, in order. */
std::vector<const Element*> elements(const Element* node)
{
    std::vector<const Element*> out;
    for (const auto& child : node->children)
        out.push_back(child.get());
    return out;
}

/** The attribute's text; nothing when the attribute is absent. */
std::optional<std::string> attribute(const Element* node, const char* name)
{
    for (const auto& [key, value] : node->attributes)
        if (key == name)
            return value;
    return std::nullopt;
}

std::string text(const Element* node, const char* name)
{
    return attribute(node, name).value_or(std::string());
}

/** The integer at the start of s (after blanks, an optional sign), saturated; 0 when none. */
int intValue(std::string_view s) noexcept
{
    s = Tolvane::skipBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
    {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : s)
    {
        if (c < '0' || c > '9')
            break;
        value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t(INT_MAX) + 1);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

/** The decimal number at the start of s, read the same under every locale; 0 when there is
    none or it is not finite. */
float floatValue(std::string_view s) noexcept
{
    s = Tolvane::skipBlanks(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    float value = 0.0f;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    return result.ec == std::errc() && std::isfinite(value) ? value : 0.0f;
}

std::vector<std::string_view> split(std::string_view s, char separator)
{
    std::vector<std::string_view> parts;
    for (;;)
    {
        const std::size_t at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

/** Reads a Param element; its id stays as written in idText for a template. */
std::unique_ptr<VSTXMLInfo::Param> readParam(const Element* node, VSTXMLInfo::Group* parent, std::string* idText)
{
    auto param = std::make_unique<VSTXMLInfo::Param>();
    param->parent = parent;
    const std::string id = text(node, "id");
    if (idText != nullptr)
        *idText = id;
    param->paramID = intValue(id);
    param->name = text(node, "name");
    param->label = text(node, "label");
    param->type = text(node, "type");
    param->numberOfStates = intValue(text(node, "numberOfStates"));
    // A default is a normalised value: bounded, and 0 when it is not a number.
    param->defaultValue = std::clamp(floatValue(text(node, "defaultValue")), 0.0f, 1.0f);
    const std::string shortNames = text(node, "shortName");
    for (std::string_view item : split(shortNames, ','))
        if (!Tolvane::trimmedBlanks(item).empty())
            param->shortNames.emplace_back(Tolvane::trimmedBlanks(item));
    return param;
}

VSTXMLInfo::ValueType readValueType(const Element* node)
{
    VSTXMLInfo::ValueType type;
    type.name = text(node, "name");
    type.label = text(node, "label");
    const auto children = elements(node);
    const auto m = static_cast<float>(children.size());
    for (std::size_t k = 1; k <= children.size(); ++k)
    {
        const Element* child = children[k - 1];
        if (!isNamed(child, "Entry"))
            continue;
        VSTXMLInfo::Entry entry;
        entry.name = text(child, "name");
        if (const auto value = attribute(child, "value"))
            entry.range = VSTXMLInfo::Range::fromText(*value);
        else
        {
            // Without ranges the entries share 0..1 evenly; the last one keeps its top end.
            entry.range.low = static_cast<float>(k - 1) / m;
            entry.range.high = static_cast<float>(k) / m;
            entry.range.inclusiveLow = true;
            entry.range.inclusiveHigh = k == children.size();
        }
        type.entries.push_back(std::move(entry));
    }
    return type;
}

void readGroup(const Element* node, VSTXMLInfo::Group* parent, VSTXMLInfo& info,
               std::vector<std::unique_ptr<VSTXMLInfo::Base>>& into)
{
    auto group = std::make_unique<VSTXMLInfo::Group>();
    group->parent = parent;
    group->name = text(node, "name");
    if (const auto templateName = attribute(node, "template"))
    {
        const std::string values = text(node, "values");
        for (const auto& t : info.templates)
        {
            if (t.name != *templateName)
                continue;
            for (std::size_t i = 0; i < t.params.size(); ++i)
            {
                auto param = std::make_unique<VSTXMLInfo::Param>(*t.params[i]);
                param->parent = group.get();
                param->paramID = VSTXMLInfo::evaluateId(t.idTexts[i], values);
                group->paramTree.push_back(std::move(param));
            }
        }
    }
    else
    {
        for (const Element* child : elements(node))
        {
            if (isNamed(child, "Param"))
                group->paramTree.push_back(readParam(child, group.get(), nullptr));
            else if (isNamed(child, "Group"))
                readGroup(child, group.get(), info, group->paramTree);
        }
    }
    into.push_back(std::move(group));
}

const VSTXMLInfo::Param* findParam(const std::vector<std::unique_ptr<VSTXMLInfo::Base>>& tree, int id) noexcept
{
    for (const auto& item : tree)
    {
        if (const auto* param = dynamic_cast<const VSTXMLInfo::Param*>(item.get()))
        {
            if (param->paramID == id)
                return param;
        }
        else if (const auto* group = dynamic_cast<const VSTXMLInfo::Group*>(item.get()))
        {
            if (const auto* found = findParam(group->paramTree, id))
                return found;
        }
    }
    return nullptr;
}
} // namespace

// Range --------------------------------------------------------------------------------------

bool VSTXMLInfo::Range::contains(float value) const noexcept
{
    return (inclusiveLow ? value >= low : value > low) && (inclusiveHigh ? value <= high : value < high);
}

VSTXMLInfo::Range VSTXMLInfo::Range::fromText(std::string_view s)
{
    Range range;
    s = Tolvane::trimmedBlanks(s);
    range.inclusiveLow = !s.empty() && s.front() == '[';
    range.inclusiveHigh = !s.empty() && s.back() == ']';
    std::string body;
    for (char c : s)
        if (c != '[' && c != ']')
            body += c;
    const std::size_t comma = body.find(',');
    range.low = floatValue(std::string_view(body).substr(0, comma));
    range.high = comma == std::string::npos ? 0.0f : floatValue(std::string_view(body).substr(comma + 1));
    return range;
}

// Reading -------------------------------------------------------------------------------------

VSTXMLInfo::VSTXMLInfo()
{
    switchValueType.name = "switch";
    switchValueType.entries = {{"Off", {0.0f, 0.5f, true, false}}, {"On", {0.5f, 1.0f, true, true}}};
}

std::unique_ptr<VSTXMLInfo> VSTXMLInfo::parse(std::string_view source, std::string& error)
{
    error.clear();
    const auto root = TreeBuilder().parse(source, error);
    if (root == nullptr)
        return nullptr;
    const Element* top = isNamed(root.get(), rootElementName) ? root.get() : nullptr;
    if (top == nullptr)
        for (const Element* child : elements(root.get()))
            if (isNamed(child, rootElementName))
            {
                top = child;
                break;
            }
    if (top == nullptr)
    {
        error = std::string("no <") + rootElementName + "> element";
        return nullptr;
    }

    auto info = std::make_unique<VSTXMLInfo>();
    for (const Element* child : elements(top))
    {
        if (isNamed(child, "Param"))
            info->paramTree.push_back(readParam(child, nullptr, nullptr));
        else if (isNamed(child, "ValueType"))
            info->valueTypes.push_back(readValueType(child));
        else if (isNamed(child, "Template"))
        {
            Template t;
            t.name = text(child, "name");
            for (const Element* param : elements(child))
                if (isNamed(param, "Param"))
                {
                    t.idTexts.emplace_back();
                    t.params.push_back(readParam(param, nullptr, &t.idTexts.back()));
                }
            info->templates.push_back(std::move(t));
        }
        else if (isNamed(child, "Group"))
            readGroup(child, nullptr, *info, info->paramTree);
    }
    return info;
}

std::unique_ptr<VSTXMLInfo> VSTXMLInfo::readFile(const std::string& path, std::string& error)
{
    const std::string named = "\"" + path + "\"";
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
    {
        error = "cannot read " + named + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode))
    {
        error = named + " is not a file";
        return nullptr;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxFileSize)
    {
        error = named + " is larger than " + std::to_string(maxFileSize) + " bytes";
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot read " + named + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    int readError = 0;
    // One byte past the size seen: a file that grew meanwhile is still read only up to the cap.
    content.resize(content.size() + 1);
    while (got < content.size())
    {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            readError = n < 0 ? errno : 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (readError != 0)
    {
        error = "cannot read " + named + ": " + std::strerror(readError);
        return nullptr;
    }
    content.resize(std::min(got, maxFileSize));
    auto parsed = parse(content, error);
    if (parsed == nullptr)
        error = named + " is not a parameter description: " + error;
    return parsed;
}

// Look-ups -----------------------------------------------------------------------------------

const VSTXMLInfo::Param* VSTXMLInfo::getParamForID(int paramID) const noexcept
{
    return findParam(paramTree, paramID);
}

const VSTXMLInfo::ValueType* VSTXMLInfo::getValueType(std::string_view name) const noexcept
{
    for (const auto& type : valueTypes)
        if (type.name == name)
            return &type;
    return nullptr;
}

std::optional<VSTXMLInfo::ParameterInfo> VSTXMLInfo::describeParameter(int index, int defaultNumSteps) const
{
    const Param* param = getParamForID(index);
    if (param == nullptr)
        return std::nullopt;
    ParameterInfo out;
    out.name = param->name;
    out.shortNames = param->shortNames;
    std::stable_sort(out.shortNames.begin(), out.shortNames.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    out.defaultValue = param->defaultValue;
    out.label = param->label;
    out.numSteps = defaultNumSteps;
    if (param->type == "switch")
    {
        out.isSwitch = true;
        out.numSteps = 2;
        out.valueType = &switchValueType;
    }
    else
        out.valueType = getValueType(param->type);
    if (param->numberOfStates >= 2)
    {
        out.numSteps = param->numberOfStates;
        if (out.valueType != nullptr)
            for (const auto& entry : out.valueType->entries)
                if (!entry.name.empty())
                    out.valueStrings.push_back(entry.name);
    }
    return out;
}

int VSTXMLInfo::evaluateId(std::string_view idText, std::string_view values)
{
    // Names and their values, in the order first assigned; a later assignment replaces the value.
    std::vector<std::pair<std::string, int>> names;
    for (std::string_view item : split(values, ';'))
    {
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string name(item.substr(0, eq));
        const int value = intValue(item.substr(eq + 1));
        const auto it = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == name; });
        if (it != names.end())
            it->second = value;
        else
            names.emplace_back(name, value);
    }

    std::string s(idText.substr(0, std::min(idText.size(), maxIdTextLength + 1)));
    if (s.size() > maxIdTextLength)
        return 0;
    for (const auto& [name, value] : names)
    {
        if (name.empty())
            continue;
        const std::string replacement = std::to_string(value);
        std::string next;
        for (std::size_t at = 0;;)
        {
            const std::size_t found = s.find(name, at);
            next.append(s, at, found == std::string::npos ? std::string::npos : found - at);
            if (found == std::string::npos)
                break;
            next += replacement;
            at = found + name.size();
            // Names may be digits, so each pass can multiply the length: stop before it explodes.
            if (next.size() > maxIdTextLength)
                return 0;
        }
        s = std::move(next);
    }

    std::int64_t total = 0;
    int sign = 1;
    std::int64_t number = 0;
    bool inNumber = false;
    const auto finishNumber = [&] {
        if (inNumber)
            total = std::clamp<std::int64_t>(total + sign * number, INT_MIN, INT_MAX);
        inNumber = false;
        number = 0;
    };
    for (char c : s)
    {
        if (c >= '0' && c <= '9')
        {
            number = std::min<std::int64_t>(number * 10 + (c - '0'), std::int64_t(1) << 40);
            inNumber = true;
        }
        else if (c == '+' || c == '-')
        {
            finishNumber();
            sign = c == '+' ? 1 : -1;
        }
        // every other character is dropped
    }
    finishNumber();
    return static_cast<int>(total);
}
} // namespace juce
