// The product's editor in process, through the bridge window as a VST3 host opens it: the frame
// holds the front end that the shipped content's scripts build, it draws, a knob edit reaches
// the host-visible parameter, and closing and opening again builds it anew.
#include "plugin/bridge/VSTPluginWindow.h"
#include "plugin/bridge/ZNTVSTPluginInstance.h"
#include "platform/gui/juce/FrameComponent.h"
#include "tests/support/PixelProbes.h"
#include "tests/support/RecordingAlerts.h"
#include "ui/panels/FrontEnd.h"

#include <gtest/gtest.h>

#include <cstdlib>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
namespace Probe = V3Test::PixelProbes;

Znt::FrontEndEditor* frontEndEditorIn(Vgui::CFrame& frame)
{
    for (Vgui::CView* view : frame.getChildren())
        if (auto* editor = dynamic_cast<Znt::FrontEndEditor*>(view))
            return editor;
    return nullptr;
}
} // namespace

TEST(ProductEditor, ShowsTheShippedFrontEndAndPassesKnobEditsToTheHost)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    V3Test::RecordingAlerts alerts;
    setenv("V3SPERA_DATA_DIR", V3_DATA_DIR, 1);
    std::unique_ptr<juce::AudioProcessor> product(createPluginFilter());
    unsetenv("V3SPERA_DATA_DIR");
    auto* instance = dynamic_cast<juce::ZNTVSTPluginInstance*>(product.get());
    ASSERT_NE(instance, nullptr) << "the product's engine could not be made";
    std::unique_ptr<juce::VSTPluginWindow> window(dynamic_cast<juce::VSTPluginWindow*>(instance->createEditor()));
    ASSERT_NE(window, nullptr);
    juce::Component* parent = window->getEditorParent();
    juce::AudioProcessorParameter* level = instance->getParameters()[0];
    ASSERT_NE(level, nullptr);

    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        window->openPluginWindow(parent);
        ASSERT_EQ(parent->getNumChildComponents(), 1);
        auto* component = dynamic_cast<Vgui::FrameComponent*>(parent->getChildComponent(0));
        ASSERT_NE(component, nullptr);
        Vgui::CFrame& frame = *component->getFrame();
        Znt::FrontEndEditor* editor = frontEndEditorIn(frame);
        ASSERT_NE(editor, nullptr) << "the frame holds no front-end editor";
        Znt::ZntFrontEndPluginUI* frontEnd = editor->getFrontEnd();
        ASSERT_NE(frontEnd, nullptr) << "no front end on the shipped content";
        // The master level's knob, bound to the host's parameter 0.
        Vgui::CControl* control = nullptr;
        for (Tolvane::CustomPanelItem* item : frontEnd->getControls("frontCellKnob"))
            if (auto* c = dynamic_cast<Vgui::CControl*>(item); c != nullptr && c->getTag() == 0)
                control = c;
        ASSERT_NE(control, nullptr) << "main() of the shipped ui scripts did not build the master level's knob";
        if (opening == 1)
            EXPECT_NEAR(control->getValue(), 0.9f, 1e-6f) << "the new front end shows the value set before closing";

        // Drawn: the panel's background, its knobs and the title's text. The product's own
        // raster backend renders it.
        auto image = frame.renderToImage();
        ASSERT_TRUE(image) << "the product installed no raster backend";
        const Vgui::CColor panel{0x23, 0x26, 0x2C, 255}, knob{0xF0, 0xB4, 0x3C, 255}, title{0xE6, 0xE8, 0xEC, 255}; // title: the preset's name
        const Probe::Box panelBox = Probe::boundingBoxOf(*image, panel);
        EXPECT_GT(panelBox.count, 320L * 64) << "no front panel in the editor";
        EXPECT_FALSE(Probe::boundingBoxOf(*image, knob).empty()) << "no knobs";
        EXPECT_FALSE(Probe::boundingBoxOf(*image, title, 40).empty()) << "no title text";
        EXPECT_GT(Probe::inkBounds(*image, panel).count, 0L);

        // A knob edit through the front end reaches the host's view of parameter 0.
        const float edited = opening == 0 ? 0.9f : 0.1f;
        control->beginEdit();
        control->setValue(edited);
        control->valueChanged();
        control->endEdit();
        EXPECT_NEAR(level->getValue(), edited, 1e-6f);

        window->closePluginWindow();
        EXPECT_EQ(parent->getNumChildComponents(), 0);
    }
    window.reset();
    EXPECT_EQ(alerts.count(), 0u) << "a knob gesture raised an alert: " << (alerts.count() > 0 ? alerts.alerts()[0].message : "");
}
