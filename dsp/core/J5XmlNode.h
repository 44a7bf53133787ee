#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Olvex::J5M
{
/** A node of the small XML tree that holds patch and part states: a name, an optional text, and
    one chain of children in which attributes are children marked as such. A node owns its
    children and the rest of its sibling chain (freed without recursion along the chains, so a
    long or deep tree read from a file cannot exhaust the stack).

    The reader is tolerant and bounded by the length it is given; the writer produces the
    library's text form (CR LF line ends, tab indentation). Main thread only. */
class J5XmlNode
{
public:
    /** addNode flags. */
    static constexpr int attributeFlag = 1;
    static constexpr int childFlag = 2;

    J5XmlNode() = default;
    /** Copies name and text (either may be null). */
    J5XmlNode(const char* name, const char* text, bool isAttribute);
    ~J5XmlNode();

    J5XmlNode(const J5XmlNode&) = delete;
    J5XmlNode& operator=(const J5XmlNode&) = delete;

    [[nodiscard]] const char* getName() const noexcept { return hasName ? name.c_str() : nullptr; }
    /** The text, or null when the node has none. */
    [[nodiscard]] const char* getText() const noexcept { return hasText ? text.c_str() : nullptr; }
    void setText(const char* newText);
    [[nodiscard]] J5XmlNode* getFirstChild() const noexcept { return firstChild.get(); }
    [[nodiscard]] J5XmlNode* getNextSibling() const noexcept { return nextSibling.get(); }
    [[nodiscard]] bool getIsAttribute() const noexcept { return isAttribute != 0; }

    // Building ---------------------------------------------------------------------------------

    /** A node with copies of name and text; attribute when flags has attributeFlag. With
        childFlag it becomes the last child of anchor, otherwise anchor's next sibling (taking
        over anchor's old one). Null when name or anchor is null; the anchor's tree owns it. */
    static J5XmlNode* addNode(J5XmlNode* anchor, int flags, const char* name, const char* text);
    /** As addNode, with a printf-style text: formats of at most 128 characters are formatted into
        at most 1023 characters (truncated, never past the buffer); a longer format is stored
        as it stands. */
    static J5XmlNode* addNodeFormatted(J5XmlNode* anchor, int flags, const char* name, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;

    // Searching --------------------------------------------------------------------------------

    /** The node's name equals name, ASCII letters compared without regard to case. */
    static bool nameIs(const J5XmlNode* node, const char* name) noexcept;
    /** The first node of the chain starting at first named name; with recursive, children are
        searched before the next sibling (depth-first pre-order). */
    static J5XmlNode* findNode(J5XmlNode* first, const char* name, bool recursive) noexcept;

    // Reading a node's text (a node without text, or a null node, answers the default) ----------

    /** The text (null when none); with a buffer, at most capacity - 1 characters of it are copied
        there and terminated (empty when there is no text). */
    static const char* getText(const J5XmlNode* node, char* buffer = nullptr, int capacity = 0) noexcept;
    /** True for texts starting "on" (any case), "1", "T" or "t"; otherwise the default. */
    static bool getBool(const J5XmlNode* node, bool defaultValue) noexcept;
    static int getInt(const J5XmlNode* node, int defaultValue) noexcept;
    /** Every hexadecimal digit of the text in order; others are ignored ("0x1F" reads 31). */
    static int getHex(const J5XmlNode* node, int defaultValue) noexcept;
    static float getFloat(const J5XmlNode* node, float defaultValue) noexcept;
    /** Bytes from pairs of hexadecimal digits (size = text length / 2); null with size 0 for a
        text shorter than two characters. Free with delete[]. */
    static std::uint8_t* getHexData(const J5XmlNode* node, int* size);
    /** Two uppercase hexadecimal digits per byte, terminated; null for null bytes. Free with
        delete[]. */
    static char* toHexText(const std::uint8_t* bytes, int length);
    /** Reads a decimal number ('.' or ',' before the fraction, an optional exponent) after
        leading tabs and blanks; leaves out unchanged and answers false when there is none. */
    static bool parseNumber(const char* text, float* out) noexcept;

    // Text form --------------------------------------------------------------------------------

    /** The first complete top-level element of text[0, length), or null (length <= 0, a first
        non-blank character that is not '<', or nothing but declarations). The caller owns it. */
    static std::unique_ptr<J5XmlNode> parse(const char* text, std::int64_t length);
    /** As parse; tooDeep tells whether elements nested deeper than maxDepth were left out, so a
        reader of states can refuse the text instead of using a cut tree. */
    static std::unique_ptr<J5XmlNode> parse(const char* text, std::int64_t length, bool& tooDeep);
    /** The text form of root with an optional comment and encoding; child texts without children
        are written as attributes when they are attribute nodes or leavesAsAttributes is set.
        Null for a root without a name; free with freeText. */
    static char* toText(const J5XmlNode* root, int* length, const char* comment, const char* encoding,
                        bool leavesAsAttributes);
    static void freeText(char* text) noexcept;

    /** Deepest element nesting the reader follows; deeper elements end the read. */
    static constexpr int maxDepth = 256;

private:
    friend class J5XmlReader;
    void appendChild(std::unique_ptr<J5XmlNode> child) noexcept;

    std::string name;
    std::string text;
    bool hasName = false;
    bool hasText = false;
    std::unique_ptr<J5XmlNode> firstChild;
    std::unique_ptr<J5XmlNode> nextSibling;
    std::uint8_t isAttribute = 0;
};
} // namespace Olvex::J5M
