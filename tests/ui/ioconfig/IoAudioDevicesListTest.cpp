#include "tests/ui/ioconfig/IoConfigTestRig.h"

#include "ui/ioconfig/IoAudioDevicesList.h"
#include "ui/ioconfig/IoAudioSampleRateSelector.h"

namespace IoConfigTest
{
class IoAudioDevicesListTest : public Rig
{
public:
    Znt::IoAudioDevicesList* open(const std::string& devices, const std::string& configuration)
    {
        host.answer(Q::audioDevices, devices);
        host.answer(Q::configuration, configuration);
        return find<Znt::IoAudioDevicesList>(openPanel());
    }
    /** The menu's entries as "title(device,channel)", from the tree the list fills. */
    static std::vector<std::string> entries(Znt::IoAudioDevicesList* list)
    {
        Znt::IoAudioDevicesList::Tree tree(Tolvane::TreeStructure::backslashSeparator);
        list->fillMenu(tree);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < tree.getCount(); ++i)
        {
            const auto [d, c] = tree.getData(i);
            out.push_back(tree.getItem(i) + "(" + std::to_string(d) + "," + std::to_string(c) + ")");
        }
        return out;
    }
};

TEST_F(IoAudioDevicesListTest, ADeviceWithThreeOrMoreOutputsHasOneEntryPerPair)
{
    struct Case
    {
        const char* nout; ///< "" leaves the member out
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"2", {"A(0,0)"}},
        {"", {"A(0,0)"}},
        {"1", {"A(0,0)"}},
        {"2.0", {"A(0,0)"}},
        {"3", {"A (1/2)(0,0)"}},
        {"5", {"A (1/2)(0,0)", "A (3/4)(0,2)"}},
        {"8", {"A (1/2)(0,0)", "A (3/4)(0,2)", "A (5/6)(0,4)", "A (7/8)(0,6)"}},
    };
    for (const Case& c : cases)
    {
        const std::string nout = *c.nout != 0 ? std::string(",\"nout\":") + c.nout : "";
        Znt::IoAudioDevicesList* list = open(R"([{"id":7,"name":"A","sr":[44100,48000])" + nout + "}]", "{}");
        ASSERT_NE(list, nullptr) << c.nout;
        EXPECT_EQ(entries(list), c.expected) << "nout " << c.nout;
        frame->setModalView(nullptr);
    }
}

TEST_F(IoAudioDevicesListTest, ChoosingAPairWritesTheDevicesIdAndFirstChannel)
{
    Znt::IoAudioDevicesList* list =
        open(R"([{"id":1,"sr":[44100]},{"id":2,"name":"B","nout":4,"sr":[44100]}])", R"({"sampleRate":44100})");
    EXPECT_EQ(entries(list), (std::vector<std::string>{"B (1/2)(1,0)", "B (3/4)(1,2)"}));
    EXPECT_EQ(list->getText(), "Select Audio device");
    host.queries.clear();
    menus.queue({1});
    click(list);
    EXPECT_FALSE(menus.shown[0].checked) << "no configured device: nothing marked";
    EXPECT_EQ(list->getText(), "B (3/4)");
    const std::vector<std::uint32_t> expected{Q::audioDevices, Q::applyConfiguration};
    EXPECT_EQ(host.queries, expected);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0], "{\n\t\"audioOut\":2,\n\t\"firstChannel\":2,\n\t\"sampleRate\":44100\n}");
}

TEST_F(IoAudioDevicesListTest, TheConfiguredPairIsShownAndMarked)
{
    const std::string devices = R"([{"id":1,"sr":[44100]},{"id":2,"name":"B","nout":4,"sr":[44100]}])";
    struct Case
    {
        const char* configuration;
        const char* shown;
        int marked;
    };
    const Case cases[] = {
        {R"({"audioOut":2,"firstChannel":2})", "B (3/4)", 1},
        {R"({"audioOut":2,"firstChannel":0})", "B", 0},
        {R"({"audioOut":2,"firstChannel":4})", "B (5/6)", -1},
        {R"({"audioOut":1})", "Select Audio device", -1},  // the nameless device
        {R"({"audioOut":2.0})", "Select Audio device", -1}, // not an integer
        {R"({})", "Select Audio device", -1},
    };
    for (const Case& c : cases)
    {
        Znt::IoAudioDevicesList* list = open(devices, c.configuration);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getText(), c.shown) << c.configuration;
        menus.queue({-1});
        click(list);
        int marked = -1;
        for (std::size_t i = 0; i < menus.shown.size(); ++i)
            if (menus.shown[i].checked)
                marked = static_cast<int>(i);
        EXPECT_EQ(marked, c.marked) << c.configuration;
        frame->setModalView(nullptr);
    }
    EXPECT_TRUE(host.applied.empty());
}

TEST_F(IoAudioDevicesListTest, TheFirstDeviceWithTheConfiguredIdDecidesInTextAndMenu)
{
    // Two devices share id 3: the first is shown and marked, the second never.
    Znt::IoAudioDevicesList* list =
        open(R"([{"id":3,"name":"X","sr":[44100]},{"id":3,"name":"Y","sr":[44100]}])", R"({"audioOut":3})");
    EXPECT_EQ(list->getText(), "X");
    menus.queue({-1});
    click(list);
    ASSERT_EQ(menus.shown.size(), 2u);
    EXPECT_TRUE(menus.shown[0].checked);
    EXPECT_FALSE(menus.shown[1].checked);
}

TEST_F(IoAudioDevicesListTest, ADeviceLackingTheRateSendsTheFallbackFirst)
{
    Znt::IoAudioDevicesList* list = open(R"([{"id":1,"name":"A","sr":[44100,48000]},{"id":2,"name":"B","sr":[48000]}])",
                                         R"({"audioOut":1,"sampleRate":96000})");
    ASSERT_EQ(host.applied.size(), 1u) << "opening corrects the rate once";
    EXPECT_EQ(sentMember(host.applied[0], "sampleRate").get<std::int64_t>(), 44100);
    EXPECT_EQ(find<Znt::IoAudioSampleRateSelector>(dynamic_cast<Znt::IoConfigPanel*>(frame->getModalView()))->getText(), "44100");
    host.applied.clear();
    menus.queue({1});
    click(list);
    ASSERT_EQ(host.applied.size(), 2u);
    EXPECT_EQ(sentMember(host.applied[0], "audioOut").get<std::int64_t>(), 1) << "the rate change goes with the old device";
    EXPECT_EQ(sentMember(host.applied[0], "sampleRate").get<std::int64_t>(), 44100);
    EXPECT_EQ(sentMember(host.applied[1], "audioOut").get<std::int64_t>(), 2);
}

TEST_F(IoAudioDevicesListTest, ADeviceWithoutIdWritesNullAndTheListOutlivesTheHostsSilence)
{
    Znt::IoAudioDevicesList* list = open(R"([{"name":"N","sr":[44100]}])", R"({"audioOut":5})");
    EXPECT_EQ(list->getText(), "Select Audio device");
    host.answers.erase(Q::audioDevices); // the host stops answering: the last list stays
    menus.queue({0});
    click(list);
    ASSERT_EQ(menus.shown.size(), 1u);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_TRUE(sentMember(host.applied[0], "audioOut").is<picojson::null>());
    EXPECT_EQ(list->getAudioOutId(), -1) << "null reads back as -1";
}

TEST_F(IoAudioDevicesListTest, NamesWithABackslashShareASubmenu)
{
    Znt::IoAudioDevicesList* list = open(R"([{"id":1,"name":"Card\\Out A"},{"id":2,"name":"Card\\Out B"}])", "{}");
    menus.queue({1, 0});
    click(list);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_TRUE(menus.shown[0].submenu);
    EXPECT_EQ(list->getText(), "Card\\Out B");
    EXPECT_EQ(click(list, right), Vgui::kMouseEventNotImplemented);
    EXPECT_EQ(click(list, Vgui::kMButton), Vgui::kMouseEventNotImplemented);
}
} // namespace IoConfigTest
