#include "tests/ui/ioconfig/IoConfigTestRig.h"

#include "ui/ioconfig/IoMidiInDevicesList.h"

namespace IoConfigTest
{
class IoMidiInDevicesListTest : public Rig
{
public:
    Znt::IoMidiInDevicesList* open(const std::string& names, const std::string& configuration)
    {
        host.answer(Q::midiInputs, names);
        host.answer(Q::configuration, configuration);
        return find<Znt::IoMidiInDevicesList>(openPanel());
    }
};

TEST_F(IoMidiInDevicesListTest, ShowsTheConfiguredInputOrAskForOne)
{
    struct Case
    {
        const char* names;
        const char* configuration;
        const char* shown;
    };
    const Case cases[] = {
        {R"(["A","B"])", R"({"internalMidiIn":1})", "B"},
        {R"(["A","B"])", R"({"internalMidiIn":2})", "Select Midi device"},
        {R"(["A","B"])", R"({"internalMidiIn":-1})", "Select Midi device"},
        {R"(["A","B"])", R"({"internalMidiIn":1.0})", "Select Midi device"},
        {R"(["A","",  "C"])", R"({"internalMidiIn":1})", ""},
        {R"(["A",7,"C"])", R"({"internalMidiIn":1})", "Select Midi device"}, // a name of the wrong kind
        {R"({"A":1})", R"({"internalMidiIn":0})", ""},                        // not a list: the skin's text
    };
    for (const Case& c : cases)
    {
        Znt::IoMidiInDevicesList* list = open(c.names, c.configuration);
        ASSERT_NE(list, nullptr) << c.names;
        EXPECT_EQ(list->getText(), c.shown) << c.names << " " << c.configuration;
        frame->setModalView(nullptr);
    }
}

TEST_F(IoMidiInDevicesListTest, WithoutAnAnswerShowsTheSkinsTextAndAnEmptyMenu)
{
    skin("ioConfigPanel.midiInDevicesList.text=No MIDI\n");
    host.answer(Q::configuration, "{}");
    Znt::IoMidiInDevicesList* list = find<Znt::IoMidiInDevicesList>(openPanel());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getText(), "No MIDI");
    click(list);
    EXPECT_EQ(menus.popupCount(), 1);
    EXPECT_TRUE(menus.shown.empty());
}

TEST_F(IoMidiInDevicesListTest, ChoosingAnEntryStoresItsPositionAndSendsOnce)
{
    Znt::IoMidiInDevicesList* list = open(R"(["A","B"])", R"({"internalMidiIn":0,"x":"kept"})");
    host.queries.clear();
    menus.queue({1});
    EXPECT_EQ(click(list), Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_EQ(menus.shown.size(), 2u);
    EXPECT_TRUE(menus.shown[0].checked);
    EXPECT_FALSE(menus.shown[1].checked);
    EXPECT_EQ(list->getText(), "B");
    const std::vector<std::uint32_t> expected{Q::midiInputs, Q::applyConfiguration};
    EXPECT_EQ(host.queries, expected) << "the list is asked again when the menu opens";
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0], "{\n\t\"internalMidiIn\":1,\n\t\"x\":\"kept\"\n}");
}

TEST_F(IoMidiInDevicesListTest, AnEmptyNameGetsNoEntryButTheOthersKeepTheirPositions)
{
    Znt::IoMidiInDevicesList* list = open(R"(["A","","C"])", R"({"internalMidiIn":2})");
    menus.queue({1});
    click(list);
    ASSERT_EQ(menus.shown.size(), 2u);
    EXPECT_EQ(menus.shown[1].title, "C");
    EXPECT_TRUE(menus.shown[1].checked) << "the mark follows the stored position, not the entry's";
    EXPECT_FALSE(menus.shown[0].checked);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(sentMember(host.applied[0], "internalMidiIn").get<std::int64_t>(), 2);
    // Configured position 1 is the empty name: no entry carries it, none is marked.
    Q::setMember(dynamic_cast<Znt::IoConfigPanel*>(frame->getModalView())->getConfiguration(), "internalMidiIn",
                 picojson::value(std::int64_t{1}));
    menus.queue({-1});
    click(list);
    for (const auto& e : menus.shown)
        EXPECT_FALSE(e.checked) << e.title;
}

TEST_F(IoMidiInDevicesListTest, OnlyALeftPressOpensTheMenuWhateverTheModifiers)
{
    Znt::IoMidiInDevicesList* list = open(R"(["A"])", "{}");
    EXPECT_EQ(click(list, right), Vgui::kMouseEventNotImplemented);
    EXPECT_EQ(click(list, Vgui::kMButton), Vgui::kMouseEventNotImplemented);
    EXPECT_EQ(menus.popupCount(), 0);
    click(list, left | Vgui::kShift);
    click(list, left | Vgui::kControl);
    EXPECT_EQ(menus.popupCount(), 2);
    EXPECT_TRUE(host.applied.empty()) << "dismissed menus send nothing";
}

TEST_F(IoMidiInDevicesListTest, ABackslashInANameMakesASubmenuAndTheChoiceShowsTheWholeName)
{
    Znt::IoMidiInDevicesList* list = open(R"(["Port\\In 1","Port\\In 2"])", "{}");
    menus.queue({1, 0});
    click(list);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0].title, "Port");
    EXPECT_TRUE(menus.shown[0].submenu);
    EXPECT_EQ(list->getText(), "Port\\In 2");
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(sentMember(host.applied[0], "internalMidiIn").get<std::int64_t>(), 1);
}
} // namespace IoConfigTest
