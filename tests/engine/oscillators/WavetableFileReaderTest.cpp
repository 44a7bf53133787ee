#include "engine/oscillators/WavetableFileReader.h"

#include "WavetableOscTestSupport.h"

#include <gtest/gtest.h>

using namespace Znt::Osc;

namespace
{
std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}
} // namespace

TEST(WavetableFileReaderTest, RoutesStayInsideTheirPacks)
{
    V3Test::WavetablePack pack;
    auto other = pack.addPack("ABCD");
    auto instrument = pack.addPack("INST");
    pack.writeMain("w.wav", bytesOf("main w"));
    pack.writeMain("wavetables/x.znts", bytesOf("main x"));
    pack.write("ABCD", "wavetables/x.znts", bytesOf("abcd x"));
    pack.write("INST", "inst.znts", bytesOf("inst"));
    pack.write("", "secret.wav", bytesOf("outside"));
    pack.install();
    const WavetableFileReader reader(WavetableFileReader::getContent(), instrument);

    struct Row
    {
        std::string path;
        bool sampleFileRoute;
        const char* expected; // null: nothing read
    };
    const Row rows[] = {
        {"w.wav", false, "main w"},
        {"wavetables/x.znts", true, "main x"},
        {"wavetables\\x.znts", true, "main x"},
        {"<ABCD>/wavetables/x.znts", true, "abcd x"},
        {"<ABCD>/wavetables/x.znts", false, nullptr}, // plain audio resolves no prefix
        {"<QQQQ>/wavetables/x.znts", true, nullptr},
        {"inst.znts", true, "inst"},                  // missing in the main pack: the instrument's
        {"inst.znts", false, nullptr},
        {"", false, nullptr},
        {"../secret.wav", false, nullptr},
        {"..\\secret.wav", true, nullptr},
        {"<ABCD>/../secret.wav", true, nullptr},
        {"wavetables/../../secret.wav", true, nullptr},
        {pack.folder / "secret.wav", false, nullptr},
        {std::string("w.wav\0.znts", 11), true, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.path + (row.sampleFileRoute ? " (.znts route)" : " (plain route)"));
        const auto bytes = reader.read(row.path, row.sampleFileRoute);
        if (row.expected == nullptr)
            EXPECT_FALSE(bytes.has_value());
        else
            EXPECT_EQ(bytes, std::optional(bytesOf(row.expected)));
    }
}

TEST(WavetableFileReaderTest, SystemWavetablesAreZntsFilesBelowTheFolderSorted)
{
    V3Test::WavetablePack pack;
    for (const char* name : {"wavetables/b.znts", "wavetables/a/c.znts", "wavetables/d.wav", "wavetables/e.ZNTS", "other/f.znts"})
        pack.writeMain(name, bytesOf("x"));
    pack.install();
    EXPECT_EQ(WavetableFileReader::forHost(nullptr).findSystemWavetables(), (std::vector<std::string>{"a/c.znts", "b.znts"}));

    WavetableFileReader::setContent(nullptr);
    EXPECT_TRUE(WavetableFileReader::forHost(nullptr).findSystemWavetables().empty());
    EXPECT_FALSE(WavetableFileReader::forHost(nullptr).read("wavetables/b.znts", true).has_value());
}
