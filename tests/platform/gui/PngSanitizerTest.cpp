#include "platform/gui/PngSanitizer.h"

#include <gtest/gtest.h>
#include <zlib.h>

using Vgui::sanitizePng;

namespace
{
void put32(std::string& s, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>(v >> shift);
}

void chunk(std::string& png, const std::string& type, const std::string& body)
{
    put32(png, static_cast<std::uint32_t>(body.size()));
    const std::string tb = type + body;
    png += tb;
    put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(tb.data()), static_cast<uInt>(tb.size()))));
}

std::string deflated(const std::string& raw)
{
    uLongf n = compressBound(raw.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(n);
    return out;
}

/** An RGBA image w x h with the given filter byte on every row, plus an extra tEXt chunk. */
std::string makePng(std::uint32_t w, std::uint32_t h, char filter = 0, std::uint32_t headerW = 0, int rowsDelta = 0)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, headerW != 0 ? headerW : w);
    put32(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    chunk(png, "tEXt", std::string("Comment\0made here", 17));
    std::string raw;
    for (std::uint32_t y = 0; y < h + rowsDelta; ++y)
        raw += filter + std::string(w * 4, '\x7f');
    chunk(png, "IDAT", deflated(raw));
    chunk(png, "IEND", "");
    return png;
}
} // namespace

TEST(PngSanitizer, AcceptsAWellFormedImageAndDropsAncillaryChunks)
{
    const std::string png = makePng(3, 2);
    std::string clean, why;
    ASSERT_TRUE(sanitizePng(png.data(), png.size(), clean, &why)) << why;
    EXPECT_EQ(clean.find("tEXt"), std::string::npos);
    std::string again;
    EXPECT_TRUE(sanitizePng(clean.data(), clean.size(), again)) << "the rebuilt form is itself valid";
    EXPECT_EQ(again, clean);
}

TEST(PngSanitizer, RefusesDamagedFilesWithAReason)
{
    const std::string good = makePng(3, 2);
    std::string badCrc = good;
    badCrc[30] ^= 0x01; // inside IHDR
    std::string noEnd = good.substr(0, good.size() - 12);
    const struct
    {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"", "not a PNG signature"},
        {good.substr(0, good.size() / 2), "chunk length out of range"},
        {good.substr(0, 20), "chunk length out of range"},
        {good.substr(0, 10), "truncated chunk"},
        {badCrc, "chunk CRC mismatch"},
        {noEnd, "truncated chunk"},
        {makePng(3, 2, 5), "image data does not match the header"},
        {makePng(3, 2, 0, 4), "image data does not match the header"},
        {makePng(3, 2, 0, 0, 1), "image data does not match the header"},
        {makePng(3, 2, 0, 0, 400), "image data does not inflate"},
        {makePng(3, 2, 0, 20000), "unsupported IHDR"},
    };
    for (const auto& c : cases)
    {
        std::string clean, why;
        EXPECT_FALSE(sanitizePng(c.bytes.data(), c.bytes.size(), clean, &why)) << c.reason;
        EXPECT_EQ(why, c.reason);
        EXPECT_TRUE(clean.empty());
    }
}
