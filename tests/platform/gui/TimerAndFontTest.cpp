#include "platform/gui/CFontDesc.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/FontRegistry.h"
#include "tests/support/ManualTimer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Vgui;

TEST(ViewTimer, A33MsTimerFiresThreeTimesIn100Ms)
{
    V3Test::ManualTimer clock;
    int fired = 0;
    auto* timer = new CVSTGUITimer([&](CVSTGUITimer*) { ++fired; }, 33);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(fired, 3);
    timer->stop();
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(fired, 3) << "a stopped timer stays silent";
    timer->forget();
}

TEST(ViewTimer, ACallbackMayReleaseItsTimer)
{
    V3Test::ManualTimer clock;
    int fired = 0;
    new CVSTGUITimer([&](CVSTGUITimer* t) { ++fired; t->stop(); t->forget(); }, 10);
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(fired, 1);
}

TEST(FontRegistry, ReadsTheFamilyAndFallsBackToTheDefaultSans)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(in) << "fonts-dejavu-core is installed by scripts/setup.sh";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(FontRegistry::readFamilyName(bytes).value_or(""), "DejaVu Sans");

    auto& registry = FontRegistry::instance();
    ASSERT_TRUE(registry.registerData(bytes));
    EXPECT_EQ(registry.resolveFamily("dejavu sans"), "DejaVu Sans") << "case is ignored";
    EXPECT_EQ(registry.resolveFamily("@DEJAVU SANS"), "DejaVu Sans") << "one leading @ is stripped";
    EXPECT_EQ(registry.resolveFamily("arial"), FontRegistry::defaultSansFamily) << "never no font";
    EXPECT_FALSE(registry.isRegistered("@@DejaVu Sans"));

    CFontDesc font("Arial", 12, kBoldFace | kItalicFace);
    ASSERT_NE(font.getPlatformFont(), nullptr);
    EXPECT_EQ(font.getPlatformFont()->getFamily(), "DejaVu Sans");
}

TEST(FontRegistry, AnyBytesAreSafe)
{
    const std::string cases[] = {
        "",
        std::string("\x00\x01\x00\x00", 4),
        std::string("\x00\x01\x00\x00\x00\x01", 6),
        std::string("\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00name\x00\x00\x00\x00\xff\xff\xff\xf0\x00\x00\x00\x10", 28),
        std::string("true\xff\xff", 6),
    };
    for (const auto& bytes : cases)
    {
        EXPECT_FALSE(FontRegistry::readFamilyName(bytes).has_value());
        EXPECT_FALSE(FontRegistry::instance().registerData(bytes));
    }
}
