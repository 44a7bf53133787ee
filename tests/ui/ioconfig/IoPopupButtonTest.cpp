#include "tests/ui/ioconfig/IoConfigTestRig.h"

#include "ui/ioconfig/IoAudioBufferSizeSlider.h"
#include "ui/ioconfig/IoAudioDevicesList.h"
#include "ui/ioconfig/IoAudioSampleRateSelector.h"
#include "ui/ioconfig/IoMidiInDevicesList.h"
#include "ui/ioconfig/IoTempoEditor.h"
#include "engine/content/FileSystem.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/ui/toolkit/SkinTestSupport.h"
#include "ui/panels/FrontEnd.h"
#include "ui/panels/StandaloneFrontEndHost.h"

namespace IoConfigTest
{
using IoPopupButtonTest = Rig;

TEST_F(IoPopupButtonTest, OnlyTheReleaseOfALeftPressOpensThePanelWhereverThePointerIs)
{
    host.answer(Q::configuration, "{}");
    addButton();
    frame->platformOnMouseDown({0, 0}, left);
    EXPECT_EQ(frame->getModalView(), nullptr) << "the press alone opens nothing";
    EXPECT_TRUE(host.queries.empty());
    frame->platformOnMouseUp({350, 250}, left | Vgui::kShift);
    ASSERT_NE(dynamic_cast<Znt::IoConfigPanel*>(frame->getModalView()), nullptr) << "released off the button";
}

TEST_F(IoPopupButtonTest, PressesOtherThanLeftOrRightAloneAreNotHandled)
{
    Znt::IoPopupButton* button = addButton();
    for (const std::int32_t buttons : {std::int32_t{Vgui::kMButton}, std::int32_t{Vgui::kButton4}, std::int32_t{Vgui::kButton5}, left | right, left | Vgui::kMButton})
    {
        Vgui::CPoint p(0, 0);
        EXPECT_EQ(button->onMouseDown(p, buttons), Vgui::kMouseEventNotHandled) << buttons;
    }
    EXPECT_EQ(menus.popupCount(), 0);
    Vgui::CPoint p(0, 0);
    EXPECT_EQ(button->onMouseDown(p, left | Vgui::kControl | Vgui::kDoubleClick), Vgui::kMouseEventHandled)
        << "modifier keys and double clicks do not matter";
    button->onMouseUp(p, left);
}

TEST_F(IoPopupButtonTest, OpeningAsksTwiceForTheConfigurationThenTheWidgetsForTheirLists)
{
    host.answer(Q::configuration, "{}");
    host.answer(Q::midiInputs, R"(["A"])");
    host.answer(Q::audioDevices, R"([{"id":1,"name":"D","sr":[44100]}])");
    ASSERT_NE(openPanel(), nullptr);
    const std::vector<std::uint32_t> expected{Q::configuration, Q::configuration, Q::midiInputs, Q::audioDevices};
    EXPECT_EQ(host.queries, expected);
    EXPECT_TRUE(host.applied.empty()) << "nothing sent while opening when the rate fits";
}

TEST_F(IoPopupButtonTest, AnEmptyConfigurationGivesFiveWidgetsWithTheirDefaults)
{
    host.answer(Q::configuration, "{}");
    host.answer(Q::midiInputs, R"(["A","B"])");
    host.answer(Q::audioDevices, R"([{"id":1,"name":"D","sr":[44100]}])");
    Znt::IoConfigPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getNbViews(), 6u);
    ASSERT_NE(find<Znt::IoConfigPanel::CloseButton>(panel), nullptr);
    EXPECT_EQ(dynamic_cast<Znt::IoConfigPanel::CloseButton*>(panel->getView(0)), find<Znt::IoConfigPanel::CloseButton>(panel)) << "the close button comes first";
    EXPECT_EQ(find<Znt::IoMidiInDevicesList>(panel)->getText(), "Select Midi device");
    EXPECT_EQ(find<Znt::IoAudioSampleRateSelector>(panel)->getText(), "44100");
    EXPECT_EQ(find<Znt::IoAudioDevicesList>(panel)->getText(), "Select Audio device");
    EXPECT_EQ(find<Znt::ioAudioBufferSizeSlider>(panel)->getLabel(), "512");
    EXPECT_FLOAT_EQ(find<Znt::ioAudioBufferSizeSlider>(panel)->getValue(), 0.6f);
    EXPECT_EQ(find<Znt::ioTempoEditor>(panel)->getText(), "120.00");
}

TEST_F(IoPopupButtonTest, NoUsableAnswerGivesOnlyTheCloseButton)
{
    struct Case
    {
        const char* what;
        Answer answer;
    };
    const Case cases[] = {
        {"syntax error", {static_cast<VstIntPtr>(Q::answered), R"({"sampleRate":48000,)", false}},
        {"result 1", {1, "{}", false}},
        {"null text", {static_cast<VstIntPtr>(Q::answered), "", true}},
    };
    for (const Case& c : cases)
    {
        host.answers[Q::configuration] = c.answer;
        Znt::IoConfigPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr) << c.what;
        EXPECT_EQ(panel->getNbViews(), 1u) << c.what;
        EXPECT_NE(find<Znt::IoConfigPanel::CloseButton>(panel), nullptr) << c.what;
        frame->setModalView(nullptr);
    }
}

TEST_F(IoPopupButtonTest, ResetAudioEngineSendsTheHostsOwnConfigurationBack)
{
    host.answer(Q::configuration, R"({"tempo":128.5,"host":{"deep":[1,"x"]},"sampleRate":48000})");
    Znt::IoPopupButton* button = addButton();
    menus.queue({0});
    Vgui::CPoint p(0, 0);
    EXPECT_EQ(button->onMouseDown(p, right), Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0].title, "Reset Audio Engine");
    EXPECT_FALSE(menus.shown[0].checked);
    const std::vector<std::uint32_t> expected{Q::configuration, Q::applyConfiguration};
    EXPECT_EQ(host.queries, expected);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0], "{\n\t\"host\":{\n\t\t\"deep\":[1,\"x\"]\n\t},\n\t\"sampleRate\":48000,\n\t\"tempo\":128.5\n}");
    EXPECT_EQ(frame->getModalView(), nullptr) << "the menu opens no panel";
}

TEST_F(IoPopupButtonTest, ResetWithoutAnswerSendsAnEmptyObjectAndADismissedMenuSendsNothing)
{
    Znt::IoPopupButton* button = addButton();
    menus.queue({-1});
    Vgui::CPoint p(0, 0);
    button->onMouseDown(p, right);
    EXPECT_TRUE(host.queries.empty()) << "dismissed";
    host.answer(Q::configuration, R"({"a":1,)"); // a syntax error is no answer
    menus.queue({0});
    button->onMouseDown(p, right);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0], "{\n\n}");
}

TEST_F(IoPopupButtonTest, TheCloseButtonClosesOnReleaseAnywhereAndSendsNothing)
{
    skin("ioConfigPanel.size=200x100\nioConfigPanel.closeButton.position=10x10\n");
    host.answer(Q::configuration, "{}");
    Znt::IoConfigPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    auto* close = find<Znt::IoConfigPanel::CloseButton>(panel);
    host.queries.clear();
    Vgui::CPoint p = close->getViewSize().getTopLeft();
    EXPECT_EQ(close->onMouseDown(p, right), Vgui::kMouseEventNotHandled) << "right click";
    EXPECT_EQ(frame->getModalView(), panel);
    // Through the frame: press on the button, drag off the panel, release there.
    Vgui::CPoint at = p;
    close->localToFrame(at);
    frame->platformOnMouseDown(at, left);
    frame->platformOnMouseMoved({399, 299}, left);
    EXPECT_EQ(frame->getModalView(), panel) << "the press alone closes nothing";
    frame->platformOnMouseUp({399, 299}, left);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_TRUE(host.queries.empty()) << "closing sends nothing";
    // Opening again builds a new panel from a new query.
    ASSERT_NE(openPanel(), nullptr);
    EXPECT_EQ(count(Q::configuration), 2u);
}

TEST_F(IoPopupButtonTest, TheFrontEndAddsTheButtonForAHostThatAnswersIsZntHost)
{
    // The engine object is the plug-in and the front end's host at once.
    struct Engine : IoPlugin, Znt::StandaloneFrontEndHost
    {
        using IoPlugin::IoPlugin;
        std::int32_t canHostDo(const char* text) override { return IoPlugin::canHostDo(text); }
    };
    V3Test::RecordingAlerts alerts;
    V3Test::TempFolder content("ioconfig-frontend");
    Znt::IoPopupButton::registerWithFrontEnd();
    for (const VstIntPtr answer : {1, -1, 0})
    {
        host.isZntHost = answer;
        Engine engine(&description);
        engine.setMainFileSystem(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(content.str())));
        auto* editor = new Znt::FrontEndEditor(&engine);
        frame->addView(editor);
        ASSERT_NE(editor->getFrontEnd(), nullptr);
        if (answer != 0)
            EXPECT_NE(dynamic_cast<Znt::IoPopupButton*>(editor->getConfigurationButton()), nullptr) << answer;
        else
            EXPECT_EQ(editor->getConfigurationButton(), nullptr) << answer;
        frame->removeView(editor, true);
    }
    Znt::FrontEndEditor::setConfigurationButtonFactory({});
}
TEST_F(IoPopupButtonTest, AnswersOfTheWrongKindOpenThePanelWithDefaults)
{
    struct Case
    {
        const char* what;
        const char* configuration;
        const char* midi;
        const char* devices;
    };
    const Case cases[] = {
        {"configuration an array", "[1,2]", R"(["A"])", R"([{"id":1,"name":"D"}])"},
        {"configuration a number", "7", R"(["A"])", "[]"},
        {"members of the wrong kind",
         R"({"internalMidiIn":"0","audioOut":[1],"firstChannel":{},"sampleRate":"48000","bufferSize":"x","tempo":null})",
         R"([1,null,{"n":"A"}])", R"([3,"D",null,[1]])"},
        {"devices with wrong members", R"({"audioOut":1})", R"("A")",
         R"([{"id":"1","name":1,"sr":"44100","nout":"4"},{"id":1,"name":"E","sr":[true,"x",1.5],"nout":-3}])"},
        {"lists not arrays", "{}", R"({"0":"A"})", R"({"id":1,"name":"D"})"},
    };
    for (const Case& c : cases)
    {
        host.applied.clear();
        host.answer(Q::configuration, c.configuration);
        host.answer(Q::midiInputs, c.midi);
        host.answer(Q::audioDevices, c.devices);
        Znt::IoConfigPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr) << c.what;
        ASSERT_EQ(panel->getNbViews(), 6u) << c.what;
        EXPECT_EQ(find<Znt::ioAudioBufferSizeSlider>(panel)->getLabel(), "512") << c.what;
        EXPECT_EQ(find<Znt::ioTempoEditor>(panel)->getText(), "120.00") << c.what;
        // Every menu opens and a choice writes into an object again.
        for (Vgui::CView* v : {static_cast<Vgui::CView*>(find<Znt::IoMidiInDevicesList>(panel)),
                               static_cast<Vgui::CView*>(find<Znt::IoAudioSampleRateSelector>(panel)),
                               static_cast<Vgui::CView*>(find<Znt::IoAudioDevicesList>(panel))})
        {
            menus.queue({0});
            click(v);
        }
        EXPECT_TRUE(panel->getConfiguration().is<picojson::object>() || host.applied.empty()) << c.what;
        frame->setModalView(nullptr);
    }
}

TEST_F(IoPopupButtonTest, TheCloseButtonTakesHalfItsBitmapAndShowsTheLowerHalfWhilePressed)
{
    V3Test::FakeImageFactory images;
    V3Test::TempFolder folder("ioconfig-close");
    const std::string path = folder.write("close.png", "FAKEIMG 40 80");
    Tolvane::GuiProperties::setScale("", 1.f);
    skin("ioConfigPanel.size=[200, 100]\nioConfigPanel.closeButton.position=[150, 10]\n"
         "ioConfigPanel.closeButton.backgroundBitmap=" + path + "\n");
    Znt::IoConfigPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    auto* close = find<Znt::IoConfigPanel::CloseButton>(panel);
    EXPECT_EQ(close->getViewSize(), Vgui::CRect(150, 10, 190, 50)) << "40 x 40 at its position";
    EXPECT_EQ(close->getFrameCount(), 2);
    Vgui::CPoint p(160, 20);
    close->onMouseDown(p, left);
    EXPECT_EQ(close->getFrame(), 1) << "pressed: the lower half";
    EXPECT_EQ(frame->getModalView(), panel);
    close->onMouseUp(p, left);
    EXPECT_EQ(frame->getModalView(), nullptr);
}

TEST_F(IoPopupButtonTest, WithoutSkinThePanelIsOneOpaqueMagentaPixelInTheMiddle)
{
    Znt::IoConfigPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getViewSize(), Vgui::CRect(199, 149, 200, 150)) << "1 x 1, centred in 400 x 300";
    EXPECT_EQ(panel->getBackgroundColor(), Vgui::kMagentaCColor);
    EXPECT_EQ(panel->getBorderColor(), Vgui::kMagentaCColor);
}
} // namespace IoConfigTest
