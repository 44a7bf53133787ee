// Reads arbitrary bytes as a state tree (never past the given length), searches it, writes it
// back and reads the written text again.

#include "dsp/core/J5XmlNode.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using Olvex::J5M::J5XmlNode;

namespace
{
std::vector<char> writeText(const J5XmlNode* root)
{
    int n = 0;
    char* text = J5XmlNode::toText(root, &n, nullptr, nullptr, false);
    std::vector<char> out(text, text + (text ? n : 0));
    J5XmlNode::freeText(text);
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // An exact-size copy, so a read past the length is caught by the address sanitizer.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), bytes, size);
    auto root = J5XmlNode::parse(copy.get(), static_cast<std::int64_t>(size));
    if (!root)
        return 0;
    J5XmlNode::findNode(root.get(), "Part", true);
    const std::vector<char> text = writeText(root.get());
    J5XmlNode::parse(text.data(), static_cast<std::int64_t>(text.size()));
    return 0;
}
