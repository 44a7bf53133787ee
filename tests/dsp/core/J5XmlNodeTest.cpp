#include "dsp/core/J5XmlNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using Olvex::J5M::J5XmlNode;

namespace
{
struct FreeText
{
    void operator()(char* t) const { J5XmlNode::freeText(t); }
};

std::string write(const J5XmlNode& root, bool leaves = false, const char* comment = nullptr, const char* encoding = nullptr)
{
    int n = -1;
    std::unique_ptr<char, FreeText> text(J5XmlNode::toText(&root, &n, comment, encoding, leaves));
    EXPECT_TRUE(text);
    return text ? std::string(text.get(), static_cast<std::size_t>(n)) : std::string();
}

std::unique_ptr<J5XmlNode> read(const std::string& text)
{
    return J5XmlNode::parse(text.data(), static_cast<std::int64_t>(text.size()));
}

/** name=text pairs of a node's children, attributes marked with '@'. */
std::string children(const J5XmlNode* node)
{
    std::string out;
    for (const J5XmlNode* c = node->getFirstChild(); c; c = c->getNextSibling())
    {
        out += c->getIsAttribute() ? "@" : "";
        out += c->getName();
        if (c->getText())
            out += std::string("=") + c->getText();
        out += ";";
    }
    return out;
}
} // namespace

TEST(J5XmlNode, WritesTheLibraryTextForm)
{
    J5XmlNode root("J5Patch", nullptr, false);
    J5XmlNode::addNode(&root, J5XmlNode::childFlag | J5XmlNode::attributeFlag, "Version", "1.0");
    J5XmlNode::addNode(&root, J5XmlNode::childFlag, "Level", "0.5");
    J5XmlNode::addNode(&root, J5XmlNode::childFlag, "Empty", nullptr);
    EXPECT_EQ(write(root), "<?xml version=\"1.0\"?>\r\n"
                           "<J5Patch Version=\"1.0\">\r\n"
                           "\t<Level>0.5</Level>\r\n"
                           "\t<Empty/>\r\n"
                           "</J5Patch>\r\n");
    // Leaves as attributes, a comment, an encoding, and text beside element children.
    J5XmlNode doc("a", "top", false);
    J5XmlNode::addNode(&doc, J5XmlNode::childFlag, "x", "1");
    J5XmlNode* b = J5XmlNode::addNode(&doc, J5XmlNode::childFlag, "b", nullptr);
    J5XmlNode::addNode(b, J5XmlNode::childFlag, "c", nullptr);
    EXPECT_EQ(write(doc, true, "note", "UTF-8"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                                 "<!-- note -->\r\n"
                                                 "<a x=\"1\">\r\n"
                                                 "\ttop\r\n"
                                                 "\t<b>\r\n"
                                                 "\t\t<c/>\r\n"
                                                 "\t</b>\r\n"
                                                 "</a>\r\n");
    J5XmlNode nameless;
    EXPECT_EQ(J5XmlNode::toText(&nameless, nullptr, nullptr, nullptr, false), nullptr);
}

TEST(J5XmlNode, EscapedTextsReadBackUnchanged)
{
    J5XmlNode root("r", nullptr, false);
    const char* value = "say \"a&b\" <it's>";
    J5XmlNode::addNode(&root, J5XmlNode::childFlag | J5XmlNode::attributeFlag, "v", value);
    J5XmlNode::addNode(&root, J5XmlNode::childFlag, "t", value);
    const std::string text = write(root);
    EXPECT_NE(text.find("&quot;a&amp;b&quot; &lt;it&apos;s&gt;"), std::string::npos);
    auto back = read(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(children(back.get()), std::string("@v=") + value + ";t=" + value + ";");
}

TEST(J5XmlNode, ReaderKeepsAttributesAndChildrenAndSkipsTheRest)
{
    auto a = read("  <?xml version=\"1.0\"?>\r\n<!-- c --><a x=\"1\" y='2'><b/>hello</a><z/>");
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->getName(), "a");
    EXPECT_EQ(children(a.get()), "@x=1;@y=2;b;");
    EXPECT_EQ(a->getNextSibling(), nullptr) << "only the first top-level element is read";

    // Text keeps its leading blanks and what comes before a child element.
    auto t = read("<p>\n  two words\n\t<q>in</q></p>");
    ASSERT_TRUE(t);
    EXPECT_STREQ(t->getText(), "  two words\n\t");
    EXPECT_EQ(children(t.get()), "q=in;");

    for (const char* notXml : {"", "   ", "text <a/>", "<!-- only a comment -->"})
        EXPECT_EQ(read(notXml), nullptr) << notXml;
}

TEST(J5XmlNode, ReadsOnlyWithinTheGivenLength)
{
    const char text[] = "<a v=\"x&quot;\"><b>1</b></a>";
    // Length 0 is an empty text, not "read on until a terminator".
    EXPECT_EQ(J5XmlNode::parse(text, 0), nullptr);
    // Cut inside the attribute: the entity may not read past the cut (would give a quote).
    auto cut = J5XmlNode::parse(text, 10);
    ASSERT_TRUE(cut);
    ASSERT_TRUE(cut->getFirstChild());
    EXPECT_STREQ(cut->getFirstChild()->getText(), "x&qu");
    // An entity at the very end of a token takes only what the token holds.
    auto tail = read("<a>&g</a>");
    ASSERT_TRUE(tail);
    EXPECT_STREQ(tail->getText(), "&g");
    auto amp = read("<a>&amp</a>");
    ASSERT_TRUE(amp);
    EXPECT_STREQ(amp->getText(), "&");
}

TEST(J5XmlNode, DeepAndLongTreesNeitherOverflowTheStackNorTakeQuadraticTime)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<d>";
    auto d = read(deep);
    ASSERT_TRUE(d);
    int depth = 0;
    for (const J5XmlNode* n = d.get(); n; n = n->getFirstChild())
        ++depth;
    EXPECT_EQ(depth, J5XmlNode::maxDepth);

    std::string wide = "<w>";
    for (int i = 0; i < 200000; ++i)
        wide += "<i/>";
    wide += "</w>";
    auto w = read(wide);
    ASSERT_TRUE(w);
    int count = 0;
    for (const J5XmlNode* n = w->getFirstChild(); n; n = n->getNextSibling())
        ++count;
    EXPECT_EQ(count, 200000);

    // A programmatically deep chain is freed without recursion.
    auto root = std::make_unique<J5XmlNode>("r", nullptr, false);
    J5XmlNode* at = root.get();
    for (int i = 0; i < 500000; ++i)
        at = J5XmlNode::addNode(at, J5XmlNode::childFlag, "n", nullptr);
    root.reset();
}

TEST(J5XmlNode, SearchingAndBuilding)
{
    J5XmlNode root("Patch", nullptr, false);
    J5XmlNode* part = J5XmlNode::addNode(&root, J5XmlNode::childFlag, "Part", nullptr);
    J5XmlNode::addNode(part, J5XmlNode::childFlag, "Level", "0.5");
    J5XmlNode* second = J5XmlNode::addNode(part, 0, "Part2", nullptr);
    J5XmlNode::addNode(part, 0, "Between", nullptr);
    EXPECT_EQ(part->getNextSibling()->getNextSibling(), second) << "inserted right after the anchor";
    EXPECT_STREQ(J5XmlNode::findNode(root.getFirstChild(), "level", true)->getName(), "Level");
    EXPECT_EQ(J5XmlNode::findNode(root.getFirstChild(), "level", false), nullptr);
    EXPECT_EQ(J5XmlNode::findNode(root.getFirstChild(), "Lever", true), nullptr);
    EXPECT_EQ(J5XmlNode::addNode(&root, 0, nullptr, "x"), nullptr);

    // Formatted texts are bounded by the buffer; a long format is stored as it stands.
    J5XmlNode* f = J5XmlNode::addNodeFormatted(&root, J5XmlNode::childFlag, "F", "%d-%s", 7, "x");
    EXPECT_STREQ(f->getText(), "7-x");
    const std::string big(5000, 'y');
    J5XmlNode* g = J5XmlNode::addNodeFormatted(&root, J5XmlNode::childFlag, "G", "%s", big.c_str());
    EXPECT_EQ(std::strlen(g->getText()), 1023u);
    const std::string longFormat(200, '%');
    J5XmlNode* h = J5XmlNode::addNodeFormatted(&root, J5XmlNode::childFlag, "H", "%s", longFormat.c_str());
    EXPECT_EQ(std::string(h->getText()), longFormat);
}

TEST(J5XmlNode, TypedReaders)
{
    struct BoolCase
    {
        const char* text;
        bool expected;
    };
    for (const BoolCase& c : {BoolCase{"On", true}, {"on", true}, {"1", true}, {"True", true}, {"Off", false}, {"0", false}, {"yes", false}})
    {
        J5XmlNode n("b", c.text, false);
        EXPECT_EQ(J5XmlNode::getBool(&n, false), c.expected) << c.text;
    }
    J5XmlNode off("b", "Off", false);
    EXPECT_TRUE(J5XmlNode::getBool(&off, true)) << "a text cannot make a true default false";

    struct NumberCase
    {
        const char* text;
        bool read;
        float value;
    };
    for (const NumberCase& c : {NumberCase{"-2.5", true, -2.5f}, {",5", true, 0.5f}, {"1e3", true, 1000.0f}, {" \t+4", true, 4.0f},
                                {"2.5E-1", true, 0.25f}, {"abc", false, 9.0f}, {"-", false, 9.0f}, {".", false, 9.0f}})
    {
        float v = 9.0f;
        EXPECT_EQ(J5XmlNode::parseNumber(c.text, &v), c.read) << c.text;
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }

    J5XmlNode hex("h", "0x1F", false), number("i", " -42z", false), none("n", nullptr, false), letters("l", "zz", false);
    EXPECT_EQ(J5XmlNode::getHex(&hex, -1), 31);
    EXPECT_EQ(J5XmlNode::getHex(&letters, -1), -1);
    EXPECT_EQ(J5XmlNode::getInt(&number, 0), -42);
    EXPECT_EQ(J5XmlNode::getInt(&none, 5), 5);
    EXPECT_EQ(J5XmlNode::getInt(&letters, 5), 5);
    EXPECT_FLOAT_EQ(J5XmlNode::getFloat(&none, 1.5f), 1.5f);

    char buffer[4];
    EXPECT_STREQ(J5XmlNode::getText(&number, buffer, sizeof buffer), " -4");
    EXPECT_EQ(J5XmlNode::getText(&none, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "");

    J5XmlNode data("d", "0A1B", false), odd("d", "0A1", false), tiny("d", "A", false);
    int size = -1;
    std::unique_ptr<std::uint8_t[]> bytes(J5XmlNode::getHexData(&data, &size));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(size, 2);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x1B);
    std::unique_ptr<char[]> hexText(J5XmlNode::toHexText(bytes.get(), size));
    EXPECT_STREQ(hexText.get(), "0A1B");
    std::unique_ptr<std::uint8_t[]> oddBytes(J5XmlNode::getHexData(&odd, &size));
    EXPECT_EQ(size, 1);
    EXPECT_EQ(J5XmlNode::getHexData(&tiny, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(J5XmlNode::toHexText(nullptr, 3), nullptr);
}
