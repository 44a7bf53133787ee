#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/SkinResources.h"

#include "platform/gui/FontRegistry.h"
#include "SkinTestSupport.h"
#include "kernel/Executionner.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Tolvane;
namespace fs = std::filesystem;

namespace
{
class SkinResourcesTest : public ::testing::Test
{
protected:
    SkinResourcesTest()
    {
        GuiProperties::setScale("", 1.f);
        GuiProperties::setSkinFolder(skin.str());
    }
    ~SkinResourcesTest() override { GuiProperties::setScale("", 1.f); }

    V3Test::FakeImageFactory images;
    V3Test::TempFolder skin{"resources"};
    V3Test::SingletonReset reset;
};

std::string dejaVuBytes()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** Writes a zip with the given entries; link entries get the Unix symlink mode. */
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
              const std::vector<std::string>& links = {})
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries)
    {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << name;
        if (std::find(links.begin(), links.end(), name) != links.end())
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                              static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}
} // namespace

TEST_F(SkinResourcesTest, BitmapCacheKeysAreLowerCaseAndFailuresAreRetried)
{
    skin.write("Knob.png", "FAKEIMG 30 60");
    auto* s = GuiProperties::instance();
    CBitmapEx* a = s->bitmapFromFile("Knob.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getWidth(), 30);
    EXPECT_EQ(s->bitmapFromFile("KNOB.PNG"), a) << "names that differ in case share one entry";
    EXPECT_EQ(images.decodes, 1);
    EXPECT_TRUE(s->hasBitmapEntry("knob.png"));

    const std::size_t before = s->bitmapCacheSize();
    EXPECT_EQ(s->bitmapFromFile("NoNe"), nullptr);
    EXPECT_EQ(s->bitmapFromFile(""), nullptr);
    EXPECT_EQ(s->bitmapCacheSize(), before) << "none makes no entry";

    EXPECT_EQ(s->bitmapFromFile("later.png"), nullptr);
    EXPECT_TRUE(s->hasBitmapEntry("later.png")) << "a missing file is cached as nothing";
    skin.write("later.png", "FAKEIMG 2 2");
    EXPECT_NE(s->bitmapFromFile("later.png"), nullptr) << "and tried again";

    skin.write("bad.png", "not an image");
    EXPECT_EQ(s->bitmapFromFile("bad.png"), nullptr);

    V3Test::TempFolder elsewhere("abs");
    const std::string abs = elsewhere.write("abs.png", "FAKEIMG 4 4");
    GuiProperties::setScale("2x/", 2.f);
    EXPECT_NE(s->bitmapFromFile(abs), nullptr) << "/abs ignores the folder and the prefix";
    skin.write("2x/scaled.png", "FAKEIMG 8 8");
    ASSERT_NE(s->bitmapFromFile("scaled.png"), nullptr) << "relative names go through the prefix";

    EXPECT_EQ(s->bitmapFromMemory("Mem", "FAKEIMG 3 3", 11)->getHeight(), 3);
    EXPECT_EQ(s->bitmapFromMemory("none", "FAKEIMG 3 3", 11), nullptr);
}

// Each image is bounded by its reader, but a skin of many huge ones took the host's memory
// whole: the cache holds a budget of pixel bytes, and an image past it is left out, once.
TEST_F(SkinResourcesTest, HugeImagesPastTheSkinsBudgetAreLeftOutAndNotDecodedAgain)
{
    auto* s = GuiProperties::instance();
    EXPECT_EQ(s->bitmapBytes(), 0u);
    s->setBitmapBudget(3u << 20); // three images of 512 x 512
    for (int i = 0; i < 5; ++i)
        skin.write("big" + std::to_string(i) + ".png", "FAKEIMG 512 512");
    skin.write("small.png", "FAKEIMG 16 16");
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(s->bitmapFromFile("big" + std::to_string(i) + ".png"), nullptr) << i;
    EXPECT_EQ(s->bitmapBytes(), 3u << 20);
    EXPECT_EQ(s->bitmapFromFile("big3.png"), nullptr) << "past the budget";
    EXPECT_EQ(s->bitmapFromMemory("mem", "FAKEIMG 512 512", 15), nullptr) << "from memory too";
    const int decodes = images.decodes;
    EXPECT_EQ(s->bitmapFromFile("BIG3.png"), nullptr);
    EXPECT_EQ(s->bitmapFromMemory("mem", "FAKEIMG 512 512", 15), nullptr);
    EXPECT_EQ(images.decodes, decodes) << "a left-out image is not decoded again";
    EXPECT_EQ(s->bitmapBytes(), 3u << 20);
    EXPECT_NE(s->bitmapFromFile("big0.png"), nullptr) << "the images within it stay";
    s->setBitmapBudget((3u << 20) + 1024);
    EXPECT_NE(s->bitmapFromFile("small.png"), nullptr) << "an image that fits what is left still loads";
    s->setBitmapBudget(GuiProperties::kDefaultBitmapBudget);
}

TEST_F(SkinResourcesTest, BitmapFixupRewritesExactPngValuesOnly)
{
    GuiProperties::setScale("2x/", 2.f);
    const std::string file = skin.write("sub/skin.properties",
                                        "a=knob.png\nb=knob.PNG\nc=dir.png/file\nd=/abs/x.png\ne=text\n");
    GuiProperties::BitmapFixupProperties fixed(file);
    const auto& t = fixed.getTable();
    EXPECT_EQ(t.at("a"), skin.str() + "/sub/2x/knob.png");
    EXPECT_EQ(t.at("b"), "knob.PNG") << "upper-case extension untouched";
    EXPECT_EQ(t.at("c"), "dir.png/file") << "the extension is the last component's";
    EXPECT_EQ(t.at("d"), skin.str() + "/sub/2x//abs/x.png") << "prefix + value is relative here";
    EXPECT_EQ(t.at("e"), "text");
    GuiProperties::setScale("", 1.f);
    GuiProperties::BitmapFixupProperties plain(file);
    EXPECT_EQ(plain.getTable().at("d"), "/abs/x.png") << "an absolute value stays as it is";
}

TEST_F(SkinResourcesTest, FontSpecsShareOneObjectAndCountReferences)
{
    GuiProperties::setScale("", 1.5f);
    auto* s = GuiProperties::instance();
    CFontDescEx* f1 = s->fontFromSpec("arial-12-bold");
    CFontDescEx* f2 = s->fontFromSpec("arial-12-bold");
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1, f2);
    EXPECT_EQ(f1->getNbReference(), 3) << "the store's own plus one per request";
    EXPECT_EQ(f1->getSize(), 18);
    EXPECT_EQ(f1->getStyle(), 2);
    CFontDescEx* other = s->fontFromSpec("Arial-12-bold");
    EXPECT_NE(other, f1) << "specs differing in case are different entries";
    other->forget();
    EXPECT_TRUE(f1->isTypeOf("CFontDesc"));
    EXPECT_FALSE(f1->isTypeOf("CBitmap"));
    auto* copy = f1->newCopy();
    EXPECT_NE(copy, nullptr);
    copy->forget();

    // The decided teardown: a font still held outlives the store.
    f2->forget();
    ASSERT_NE(Executionner<GuiProperties>::existing(), nullptr);
    V3Test::releaseAllSingletons();
    EXPECT_EQ(f1->getNbReference(), 1) << "the store dropped its own reference only";
    EXPECT_EQ(f1->getSize(), 18);
    f1->forget();
}

TEST_F(SkinResourcesTest, StoreTeardownLeavesHeldBitmapsAlive)
{
    skin.write("held.png", "FAKEIMG 5 5");
    CBitmapEx* held = GuiProperties::instance()->bitmapFromFile("held.png");
    ASSERT_NE(held, nullptr);
    held->remember(); // a view keeps it
    V3Test::releaseAllSingletons();
    EXPECT_EQ(held->getNbReference(), 1);
    EXPECT_EQ(held->getWidth(), 5) << "still usable after the store is gone";
    held->forget();
}

TEST_F(SkinResourcesTest, RegisterFontDataFromMemoryOnlyBeforeTheFirstFontRequest)
{
    const std::string bytes = dejaVuBytes();
    ASSERT_FALSE(bytes.empty());
    auto* s = GuiProperties::instance();
    EXPECT_FALSE(s->registerFontData("../evil", bytes)) << "names with .. are refused";
    EXPECT_FALSE(s->registerFontData("/tmp/evil", bytes)) << "names with / are refused";
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "DejaVuSans")) << "nothing is written";
    EXPECT_TRUE(s->registerFontData("DejaVuSans", bytes));
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "DejaVuSans"));
    EXPECT_TRUE(Vgui::FontRegistry::instance().isRegistered("DejaVu Sans"));

    CFontDescEx* f = s->fontFromSpec("dejavu sans-10");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getPlatformFont()->getFamily(), "DejaVu Sans");
    f->forget();
    EXPECT_FALSE(s->registerFontData("Other", bytes)) << "does nothing once a font was requested";
}

TEST_F(SkinResourcesTest, ZipSkinsUnpackWithTheirNestingIntoAPrivateFolder)
{
    V3Test::TempFolder zips("zips");
    const std::string zipPath = zips.str() + "/skin.zip";
    writeZip(zipPath, {{"skin.properties", "Panel.x=1\n"}, {"sub/deeper/a.properties", "Panel.y=2\n"},
                       {"../escape.properties", "bad"}, {"/abs/escape.properties", "bad"},
                       {"sub/../../up.properties", "bad"}, {"link.properties", "/etc/passwd"}},
             {"link.properties"});
    const std::string folder = resolveSkinFolder(zipPath);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), fs::temp_directory_path()) << "made under the system temporary folder";
    EXPECT_TRUE(fs::is_regular_file(folder + "/skin.properties")) << "the result is the new folder itself";
    EXPECT_TRUE(fs::is_regular_file(folder + "/sub/deeper/a.properties"));
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "escape.properties"));
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "up.properties"));
    EXPECT_FALSE(fs::exists(folder + "/abs"));
    EXPECT_FALSE(fs::exists(folder + "/link.properties")) << "links are refused";
    EXPECT_FALSE(fs::exists(folder + "/escape.properties"));

    const std::string second = resolveSkinFolder(zipPath);
    EXPECT_NE(second, folder) << "each unpacking gets a new unpredictable folder";
    fs::remove_all(folder);
    fs::remove_all(second);

    EXPECT_EQ(resolveSkinFolder(zips.str()), zips.str()) << "a folder is itself";
    EXPECT_EQ(resolveSkinFolder("/nonexistent/skin.zip"), "");
    EXPECT_EQ(resolveSkinFolder(zips.write("skin.ZIP", "x")), "") << "the extension is case-sensitive";
    EXPECT_EQ(resolveSkinFolder(zips.write("broken.zip", "not a zip")), "");
}

// A skin's texts, images and fonts named by a FIFO once held the editor until a writer came; each
// reader refuses it at once and loads nothing.
TEST_F(SkinResourcesTest, SkinFilesThatAreFifosLoadNothingAndNeverBlock)
{
    for (const char* name : {"skin.properties", "knob.png", "fonts/face.ttf"})
    {
        fs::create_directories((skin.path / name).parent_path());
        ASSERT_EQ(::mkfifo((skin.path / name).c_str(), 0600), 0) << name;
    }
    V3Test::HangGuard guard("reading skin files that are FIFOs");
    PropertiesLoader loader;
    loader.loadFile(skin.str() + "/skin.properties");
    EXPECT_TRUE(loader.getTable().empty());
    EXPECT_FALSE(Vgui::CBitmap::fromFile(skin.str() + "/knob.png"));
    EXPECT_EQ(GuiProperties::instance()->bitmapFromFile("knob.png"), nullptr);
    EXPECT_FALSE(Vgui::FontRegistry::instance().registerFile(skin.str() + "/fonts/face.ttf"));
}
