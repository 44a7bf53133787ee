#include "dsp/core/J5XmlNode.h"

#include "dsp/core/J5ByteBuffer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
int hexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool needsEscape(const std::string& text) noexcept
{
    return text.find_first_of("\"&'<>") != std::string::npos;
}

void appendText(J5ByteBuffer& out, const char* text)
{
    out.append(text, static_cast<std::int32_t>(std::strlen(text)));
}

void appendEscaped(J5ByteBuffer& out, const std::string& text)
{
    if (!needsEscape(text))
    {
        out.append(text.data(), static_cast<std::int32_t>(text.size()));
        return;
    }
    for (char c : text)
    {
        switch (c)
        {
            case '"': appendText(out, "&quot;"); break;
            case '&': appendText(out, "&amp;"); break;
            case '\'': appendText(out, "&apos;"); break;
            case '<': appendText(out, "&lt;"); break;
            case '>': appendText(out, "&gt;"); break;
            default: out.append(&c, 1); break;
        }
    }
}

void appendTabs(J5ByteBuffer& out, int depth)
{
    for (int i = 0; i < depth; ++i)
        out.append("\t", 1);
}

/** The decimal digits at p, as a value, with the count read. */
double readDigits(const char*& p, int& count) noexcept
{
    double v = 0.0;
    count = 0;
    while (*p >= '0' && *p <= '9')
    {
        v = v * 10.0 + (*p - '0');
        ++p;
        ++count;
    }
    return v;
}

/** An optional sign, digits and a fraction after '.' or ','; false when no digit was read. */
bool readNumber(const char*& p, double& out) noexcept
{
    bool negative = false;
    if (*p == '+')
        ++p;
    else if (*p == '-')
    {
        negative = true;
        ++p;
    }
    int whole = 0;
    double v = readDigits(p, whole);
    int fraction = 0;
    if ((*p == '.' || *p == ',') && p[1] >= '0' && p[1] <= '9')
    {
        ++p;
        double scale = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            v += (*p - '0') * scale;
            scale *= 0.1;
            ++p;
            ++fraction;
        }
    }
    if (whole == 0 && fraction == 0)
        return false;
    out = negative ? -v : v;
    return true;
}
} // namespace

J5XmlNode::J5XmlNode(const char* nodeName, const char* nodeText, bool attribute)
    : isAttribute(attribute ? 1 : 0)
{
    if (nodeName)
    {
        name = nodeName;
        hasName = true;
    }
    setText(nodeText);
}

J5XmlNode::~J5XmlNode()
{
    // The first-child and next-sibling links form a binary tree: rotate it until every node is
    // freed with both links empty, so no destructor recurses.
    const auto drain = [](std::unique_ptr<J5XmlNode> r) noexcept {
        while (r)
        {
            if (r->firstChild)
            {
                std::unique_ptr<J5XmlNode> left = std::move(r->firstChild);
                r->firstChild = std::move(left->nextSibling);
                left->nextSibling = std::move(r);
                r = std::move(left);
            }
            else
            {
                std::unique_ptr<J5XmlNode> next = std::move(r->nextSibling);
                r = std::move(next);
            }
        }
    };
    drain(std::move(firstChild));
    drain(std::move(nextSibling));
}

void J5XmlNode::setText(const char* newText)
{
    hasText = newText != nullptr;
    text = newText ? newText : "";
}

void J5XmlNode::appendChild(std::unique_ptr<J5XmlNode> child) noexcept
{
    std::unique_ptr<J5XmlNode>* slot = &firstChild;
    while (*slot)
        slot = &(*slot)->nextSibling;
    *slot = std::move(child);
}

J5XmlNode* J5XmlNode::addNode(J5XmlNode* anchor, int flags, const char* nodeName, const char* nodeText)
{
    if (!nodeName || !anchor)
        return nullptr;
    auto node = std::make_unique<J5XmlNode>(nodeName, nodeText, (flags & attributeFlag) != 0);
    J5XmlNode* result = node.get();
    if (flags & childFlag)
        anchor->appendChild(std::move(node));
    else
    {
        node->nextSibling = std::move(anchor->nextSibling);
        anchor->nextSibling = std::move(node);
    }
    return result;
}

J5XmlNode* J5XmlNode::addNodeFormatted(J5XmlNode* anchor, int flags, const char* nodeName, const char* format, ...)
{
    if (!format || std::strlen(format) > 128)
        return addNode(anchor, flags, nodeName, format);
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return addNode(anchor, flags, nodeName, buffer);
}

bool J5XmlNode::nameIs(const J5XmlNode* node, const char* wanted) noexcept
{
    if (!node || !node->hasName || !wanted)
        return false;
    const char* a = node->name.c_str();
    for (; *a && *wanted; ++a, ++wanted)
        if ((*a | 0x20) != (*wanted | 0x20))
            return false;
    return *a == 0 && *wanted == 0;
}

J5XmlNode* J5XmlNode::findNode(J5XmlNode* first, const char* wanted, bool recursive) noexcept
{
    for (J5XmlNode* node = first; node; node = node->nextSibling.get())
    {
        if (nameIs(node, wanted))
            return node;
        if (recursive && node->firstChild)
            if (J5XmlNode* found = findNode(node->firstChild.get(), wanted, true))
                return found;
    }
    return nullptr;
}

const char* J5XmlNode::getText(const J5XmlNode* node, char* buffer, int capacity) noexcept
{
    const char* value = node && node->hasText ? node->text.c_str() : nullptr;
    if (buffer && capacity > 0)
    {
        const std::size_t n = value ? std::min<std::size_t>(node->text.size(), static_cast<std::size_t>(capacity - 1)) : 0;
        if (n > 0)
            std::memcpy(buffer, value, n);
        buffer[n] = 0;
        return value ? buffer : nullptr;
    }
    return value;
}

bool J5XmlNode::getBool(const J5XmlNode* node, bool defaultValue) noexcept
{
    const char* t = getText(node);
    if (!t)
        return defaultValue;
    if ((t[0] == 'O' || t[0] == 'o') && (t[1] == 'N' || t[1] == 'n'))
        return true;
    if (t[0] == '1' || t[0] == 'T' || t[0] == 't')
        return true;
    return defaultValue;
}

int J5XmlNode::getInt(const J5XmlNode* node, int defaultValue) noexcept
{
    const char* t = getText(node);
    if (!t)
        return defaultValue;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t, &end, 10);
    if (end == t)
        return defaultValue;
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

int J5XmlNode::getHex(const J5XmlNode* node, int defaultValue) noexcept
{
    const char* t = getText(node);
    if (!t)
        return defaultValue;
    std::uint32_t v = 0;
    bool any = false;
    for (; *t; ++t)
    {
        const int d = hexDigit(*t);
        if (d < 0)
            continue;
        v = v * 16u + static_cast<std::uint32_t>(d);
        any = true;
    }
    return any ? static_cast<int>(v) : defaultValue;
}

float J5XmlNode::getFloat(const J5XmlNode* node, float defaultValue) noexcept
{
    float v = defaultValue;
    if (const char* t = getText(node))
        parseNumber(t, &v);
    return v;
}

std::uint8_t* J5XmlNode::getHexData(const J5XmlNode* node, int* size)
{
    if (size)
        *size = 0;
    const char* t = getText(node);
    if (!t || node->text.size() < 2 || node->text.size() / 2 > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    const std::size_t n = node->text.size() / 2;
    auto* bytes = new std::uint8_t[n];
    for (std::size_t i = 0; i < n; ++i)
    {
        const int hi = std::max(0, hexDigit(t[2 * i]));
        const int lo = std::max(0, hexDigit(t[2 * i + 1]));
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    if (size)
        *size = static_cast<int>(n);
    return bytes;
}

char* J5XmlNode::toHexText(const std::uint8_t* bytes, int length)
{
    if (!bytes)
        return nullptr;
    const std::size_t n = static_cast<std::size_t>(std::max(0, length));
    static constexpr char digits[] = "0123456789ABCDEF";
    auto* text = new char[2 * n + 1];
    for (std::size_t i = 0; i < n; ++i)
    {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[2 * n] = 0;
    return text;
}

bool J5XmlNode::parseNumber(const char* text, float* out) noexcept
{
    if (!text || !out)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    double v = 0.0;
    if (!readNumber(p, v))
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        double exponent = 0.0;
        if (readNumber(p, exponent))
            v *= std::pow(10.0, std::clamp(exponent, -400.0, 400.0));
    }
    *out = static_cast<float>(v);
    return true;
}

// Reading --------------------------------------------------------------------------------------

/** The tolerant reader over text[0, end). */
class J5XmlReader
{
public:
    J5XmlReader(const char* s, std::size_t end) : s(s), end(end) {}

    std::unique_ptr<J5XmlNode> readRoot()
    {
        std::unique_ptr<J5XmlNode> root;
        readList(0, nullptr, &root, nullptr, 0);
        return root;
    }

    /** The text nested deeper than maxDepth and the read stopped there. */
    [[nodiscard]] bool wasCut() const noexcept { return cut; }

private:
    enum class Mode
    {
        name,
        value,
        text
    };

    [[nodiscard]] static bool ends(char c, Mode mode) noexcept
    {
        switch (mode)
        {
            case Mode::name:
                return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == '/' || c == '<' ||
                       c == '=' || c == '>';
            case Mode::value: return c == '"' || c == '\'' || c == '<' || c == '=' || c == '>';
            case Mode::text: return c == '<';
        }
        return true;
    }

    [[nodiscard]] std::size_t scan(std::size_t p, Mode mode) const noexcept
    {
        while (p < end && !ends(s[p], mode))
            ++p;
        return p;
    }

    [[nodiscard]] std::size_t find(char c, std::size_t p) const noexcept
    {
        while (p < end && s[p] != c)
            ++p;
        return p;
    }

    /** The token [p, q) with its entities decoded; an entity never reads past the token. */
    [[nodiscard]] std::string decode(std::size_t p, std::size_t q) const
    {
        std::string out;
        out.reserve(q - p);
        while (p < q)
        {
            const char c = s[p];
            if (c != '&' || q - p - 1 < 3)
            {
                out += c;
                ++p;
                continue;
            }
            std::size_t skip = 1;
            char decoded = '&';
            switch (s[p + 1])
            {
                case 'a':
                    decoded = s[p + 2] == 'p' ? '\'' : '&';
                    skip = s[p + 2] == 'p' ? 6 : 5;
                    break;
                case 'g': decoded = '>'; skip = 4; break;
                case 'l': decoded = '<'; skip = 4; break;
                case 'q': decoded = '"'; skip = 6; break;
                default: break;
            }
            out += decoded;
            p = std::min(p + skip, q);
        }
        return out;
    }

    std::unique_ptr<J5XmlNode> makeNode(std::size_t p, std::size_t q, bool attribute) const
    {
        auto node = std::make_unique<J5XmlNode>();
        node->name.assign(s + p, q - p);
        node->hasName = true;
        node->isAttribute = attribute ? 1 : 0;
        return node;
    }

    static void link(J5XmlNode* parent, J5XmlNode*& tail, std::unique_ptr<J5XmlNode> node) noexcept
    {
        J5XmlNode* added = node.get();
        if (tail)
            tail->nextSibling = std::move(node);
        else
            parent->firstChild = std::move(node);
        tail = added;
    }

    /** Reads elements from p into parent's children (or the root); a closing tag ends the list
        and reports the position of its '>'. Answers where reading stopped. */
    std::size_t readList(std::size_t p, J5XmlNode* parent, std::unique_ptr<J5XmlNode>* root, std::size_t* endReport, int depth)
    {
        J5XmlNode* tail = nullptr;
        if (parent)
            for (tail = parent->firstChild.get(); tail && tail->nextSibling; tail = tail->nextSibling.get())
            {
            }
        while (p < end)
        {
            if (root && *root)
                return p;
            if (s[p] != '<' || p + 1 >= end)
            {
                ++p;
                continue;
            }
            const char next = s[p + 1];
            if (next == '!' || next == '?')
            {
                p = find('>', p + 2);
                if (p < end)
                    ++p;
                continue;
            }
            if (next == '/')
            {
                const std::size_t q = find('>', std::min(p + 3, end));
                if (endReport)
                    *endReport = q;
                return q;
            }
            const std::size_t q = scan(p + 1, Mode::name);
            if (q == p + 1)
            {
                p += 2;
                continue;
            }
            std::unique_ptr<J5XmlNode> element = makeNode(p + 1, q, false);
            J5XmlNode* added = element.get();
            if (root)
                *root = std::move(element);
            else
                link(parent, tail, std::move(element));
            p = readElement(q, added, depth);
        }
        return p;
    }

    /** Reads the attributes, text and children of element from just after its name. */
    std::size_t readElement(std::size_t p, J5XmlNode* element, int depth)
    {
        J5XmlNode* tail = nullptr;
        while (p < end && s[p] != '>')
        {
            const std::size_t q = scan(p, Mode::name);
            if (q == p || s[p] == '/')
            {
                ++p;
                continue;
            }
            std::unique_ptr<J5XmlNode> attribute = makeNode(p, q, true);
            p = q;
            if (p < end && s[p] == '=')
                p = std::min(p + 2, end);
            const std::size_t v = scan(p, Mode::value);
            if (v > p)
            {
                attribute->text = decode(p, v);
                attribute->hasText = true;
            }
            p = v;
            link(element, tail, std::move(attribute));
        }
        if (p >= end)
            return end;
        if (s[p - 1] == '/')
            return p + 1;
        ++p;
        while (p < end && (s[p] == '\t' || s[p] == '\n' || s[p] == '\r'))
            ++p;
        if (p < end && s[p] != '<')
        {
            const std::size_t q = scan(p, Mode::text);
            element->text = decode(p, q);
            element->hasText = true;
            p = q;
        }
        if (p < end && s[p] == '<')
        {
            if (depth + 1 >= J5XmlNode::maxDepth)
            {
                cut = true;
                return end;
            }
            std::size_t reported = end;
            readList(p, element, nullptr, &reported, depth + 1);
            return reported < end ? reported + 1 : end;
        }
        return p;
    }

    const char* s;
    std::size_t end;
    bool cut = false;
};

std::unique_ptr<J5XmlNode> J5XmlNode::parse(const char* text, std::int64_t length)
{
    bool cut = false;
    return parse(text, length, cut);
}

std::unique_ptr<J5XmlNode> J5XmlNode::parse(const char* text, std::int64_t length, bool& tooDeep)
{
    tooDeep = false;
    if (!text || length <= 0)
        return nullptr;
    const auto end = static_cast<std::size_t>(length);
    std::size_t p = 0;
    while (p < end && (text[p] == '\t' || text[p] == '\n' || text[p] == '\r' || text[p] == ' '))
        ++p;
    if (p >= end || text[p] != '<')
        return nullptr;
    J5XmlReader reader(text, end);
    std::unique_ptr<J5XmlNode> root = reader.readRoot();
    tooDeep = reader.wasCut();
    return root;
}

// Writing --------------------------------------------------------------------------------------

namespace
{
bool countsAsAttribute(const J5XmlNode* child, bool leavesAsAttributes) noexcept
{
    return !child->getFirstChild() && child->getText() && (child->getIsAttribute() || leavesAsAttributes);
}

void writeChain(J5ByteBuffer& out, const J5XmlNode* node, int depth, bool leaves)
{
    for (; node && node->getName(); node = node->getNextSibling())
    {
        if (depth > 0 && countsAsAttribute(node, leaves))
            continue;
        appendTabs(out, depth);
        out.append("<", 1);
        appendText(out, node->getName());
        bool others = false;
        for (const J5XmlNode* child = node->getFirstChild(); child && child->getName(); child = child->getNextSibling())
        {
            if (!countsAsAttribute(child, leaves))
            {
                others = true;
                continue;
            }
            out.append(" ", 1);
            appendText(out, child->getName());
            out.append("=\"", 2);
            appendEscaped(out, child->getText());
            out.append("\"", 1);
        }
        if (!node->getText() && !others)
        {
            out.append("/>\r\n", 4);
            continue;
        }
        out.append(">", 1);
        if (node->getText())
        {
            if (others)
            {
                out.append("\r\n", 2);
                appendTabs(out, depth + 1);
            }
            appendEscaped(out, node->getText());
        }
        if (others)
        {
            out.append("\r\n", 2);
            writeChain(out, node->getFirstChild(), depth + 1, leaves);
            appendTabs(out, depth);
        }
        out.append("</", 2);
        appendText(out, node->getName());
        out.append(">\r\n", 3);
    }
}
} // namespace

char* J5XmlNode::toText(const J5XmlNode* root, int* length, const char* comment, const char* encoding, bool leavesAsAttributes)
{
    if (length)
        *length = 0;
    if (!root || !root->getName())
        return nullptr;
    J5ByteBuffer out(1024);
    appendText(out, "<?xml version=\"1.0\"");
    if (encoding && *encoding)
    {
        appendText(out, " encoding=\"");
        appendText(out, encoding);
        appendText(out, "\"");
    }
    appendText(out, "?>\r\n");
    if (comment && *comment)
    {
        appendText(out, "<!-- ");
        appendText(out, comment);
        appendText(out, " -->\r\n");
    }
    writeChain(out, root, 0, leavesAsAttributes);
    if (!out.terminate())
        return nullptr;
    std::int32_t n = 0;
    std::uint8_t* block = out.detach(&n);
    if (length)
        *length = n;
    return reinterpret_cast<char*>(block);
}

void J5XmlNode::freeText(char* text) noexcept
{
    delete[] reinterpret_cast<std::uint8_t*>(text);
}
} // namespace Olvex::J5M
