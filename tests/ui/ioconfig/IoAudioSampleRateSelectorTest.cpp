#include "tests/ui/ioconfig/IoConfigTestRig.h"

#include "ui/ioconfig/IoAudioSampleRateSelector.h"

namespace IoConfigTest
{
using IoAudioSampleRateSelectorTest = Rig;

TEST_F(IoAudioSampleRateSelectorTest, FollowsTheConfiguredDevicesRatesWhenThePanelOpens)
{
    struct Case
    {
        const char* what;
        const char* rate;   ///< "sampleRate" as JSON text
        const char* sr;     ///< the configured device's "sr"
        const char* shown;
        const char* greyed; ///< the menu entries greyed, by position
        int marked;         ///< the menu entry marked, -1 none
        int sends;
    };
    const Case cases[] = {
        {"offered", "96000", "[44100,48000,96000]", "96000", "..!.!!", 3, 0},
        {"a fraction is no integer", "96000.5", "[44100,96000]", "44100", ".!!.!!", 0, 0},
        {"outside the table but offered", "22050", "[22050,44100]", "22050", ".!!!!!", -1, 0},
        {"not offered", "48000", "[44100]", "44100", ".!!!!!", 0, 1},
        {"44100 falls back even when greyed", "44100", "[48000,96000]", "44100", "!.!.!!", 0, 1},
        {"no rate offered", "48000", "[]", "44100", "!!!!!!", 0, 1},
        {"elements of the wrong kind offer nothing", "48000", "[48000.0,\"48000\"]", "44100", "!!!!!!", 0, 1},
        {"sr not an array", "48000", "{\"a\":48000}", "44100", "!!!!!!", 0, 1},
    };
    for (const Case& c : cases)
    {
        host.applied.clear();
        host.answer(Q::configuration, std::string(R"({"audioOut":1,"sampleRate":)") + c.rate + "}");
        host.answer(Q::audioDevices, std::string(R"([{"id":1,"name":"D","sr":)") + c.sr + "}]");
        auto* selector = find<Znt::IoAudioSampleRateSelector>(openPanel());
        ASSERT_NE(selector, nullptr) << c.what;
        EXPECT_EQ(selector->getText(), c.shown) << c.what;
        EXPECT_EQ(static_cast<int>(host.applied.size()), c.sends) << c.what;
        if (c.sends == 1)
        {
            EXPECT_EQ(sentMember(host.applied[0], "sampleRate").get<std::int64_t>(), 44100) << c.what;
        }
        menus.queue({-1});
        click(selector);
        ASSERT_EQ(menus.shown.size(), 6u) << c.what;
        std::string greyed;
        int marked = -1;
        for (std::size_t i = 0; i < 6; ++i)
        {
            greyed += menus.shown[i].enabled ? '.' : '!';
            if (menus.shown[i].checked)
                marked = static_cast<int>(i);
            EXPECT_EQ(menus.shown[i].title, std::to_string(Znt::ioAudioSampleRates[i])) << c.what << ": flags are not shown";
        }
        EXPECT_EQ(greyed, c.greyed) << c.what;
        EXPECT_EQ(marked, c.marked) << c.what;
        EXPECT_EQ(static_cast<int>(host.applied.size()), c.sends) << c.what << ": a dismissed menu sends nothing";
        frame->setModalView(nullptr);
    }
}

TEST_F(IoAudioSampleRateSelectorTest, NoDeviceListLeavesEveryRateGreyedAndSendsNothing)
{
    host.answer(Q::configuration, R"({"sampleRate":48000})");
    auto* selector = find<Znt::IoAudioSampleRateSelector>(openPanel());
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getText(), "48000");
    EXPECT_TRUE(host.applied.empty());
    Znt::IoAudioSampleRateSelector::Tree tree(Tolvane::TreeStructure::backslashSeparator);
    selector->fillMenu(tree);
    ASSERT_EQ(tree.getCount(), 6u);
    EXPECT_EQ(tree.getItem(2), "\x01! 88200") << "the disabled-entry mark";
    EXPECT_EQ(tree.getData(2), 88200);
    EXPECT_EQ(selector->getSelectedIndex(tree), 1);
}

TEST_F(IoAudioSampleRateSelectorTest, PickingARateSendsItEvenWhenItIsAlreadyCurrent)
{
    host.answer(Q::configuration, R"({"audioOut":1,"sampleRate":48000})");
    host.answer(Q::audioDevices, R"([{"id":1,"name":"D","sr":[44100,48000]}])");
    auto* selector = find<Znt::IoAudioSampleRateSelector>(openPanel());
    ASSERT_NE(selector, nullptr);
    for (const int entry : {1, 1, 0})
    {
        menus.queue({entry});
        click(selector);
    }
    ASSERT_EQ(host.applied.size(), 3u);
    EXPECT_EQ(sentMember(host.applied[1], "sampleRate").get<std::int64_t>(), 48000);
    EXPECT_EQ(sentMember(host.applied[2], "sampleRate").get<std::int64_t>(), 44100);
    EXPECT_EQ(selector->getText(), "44100");
    menus.queue({2}); // greyed: the menu does not take it
    click(selector);
    EXPECT_EQ(host.applied.size(), 3u);
    EXPECT_EQ(click(selector, right), Vgui::kMouseEventNotImplemented);
    EXPECT_EQ(click(selector, Vgui::kMButton), Vgui::kMouseEventNotImplemented);
}
} // namespace IoConfigTest
