// The product's window attacher: the editor's frame embedded in the bridge window's component.
#include "plugin/product/EditorWindowAttacher.h"

#include "platform/gui/juce/FrameComponent.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

using ZntProduct::EditorWindowAttacher;

namespace
{
struct Attaching : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    EditorWindowAttacher attacher;
    Vgui::SharedPointer<Vgui::CFrame> frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 320, 240)));
};
} // namespace

TEST_F(Attaching, FrameFillsItsParentFollowsItsSizeAndLeavesOnDetach)
{
    juce::Component parent;
    parent.setSize(1, 1); // the bridge window before its first sizing
    ASSERT_TRUE(attacher.attach(frame.get(), &parent));
    ASSERT_EQ(parent.getNumChildComponents(), 1);
    auto* child = Vgui::FrameComponent::componentOf(frame.get());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(parent.getChildComponent(0), child);
    EXPECT_TRUE(frame->isOpen());
    EXPECT_EQ(parent.getBounds(), juce::Rectangle<int>(0, 0, 320, 240)) << "an unsized parent takes the frame's size";
    EXPECT_EQ(child->getBounds(), parent.getLocalBounds());

    parent.setSize(500, 300); // the host follows a size request of the editor
    EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(0, 0, 500, 300));

    attacher.detach(frame.get());
    EXPECT_EQ(parent.getNumChildComponents(), 0);
    EXPECT_EQ(Vgui::FrameComponent::componentOf(frame.get()), nullptr);
    EXPECT_FALSE(frame->isOpen());
    EXPECT_EQ(attacher.getNumAttached(), 0u);
}

TEST_F(Attaching, NoParentIsRefusedAndAParentDeletedFirstIsLeftAlone)
{
    EXPECT_FALSE(attacher.attach(frame.get(), nullptr));
    EXPECT_FALSE(attacher.attach(nullptr, nullptr));
    EXPECT_EQ(attacher.getNumAttached(), 0u);

    auto parent = std::make_unique<juce::Component>();
    parent->setSize(200, 100);
    ASSERT_TRUE(attacher.attach(frame.get(), parent.get()));
    parent.reset(); // the host closed its window before the editor
    attacher.detach(frame.get());
    EXPECT_FALSE(frame->isOpen());
    EXPECT_EQ(attacher.getNumAttached(), 0u);
}
