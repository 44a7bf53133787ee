#include "platform/gui/juce/JuceTextFields.h"

#include "platform/gui/CFrame.h"
#include "platform/gui/juce/FrameComponent.h"
#include "platform/gui/juce/JuceFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Vgui
{
namespace
{
juce::Colour colourOf(const CColor& c)
{
    return juce::Colour(c.red, c.green, c.blue, c.alpha);
}

class JuceTextField : public IPlatformTextEdit
{
public:
    JuceTextField(CTextEdit& e, FrameComponent& component) : edit(e), editor(std::make_shared<juce::TextEditor>())
    {
        CPoint p = edit.getViewSize().getTopLeft();
        edit.localToFrame(p);
        const CRect r(p, edit.getViewSize().getSize());
        editor->setBounds(juce::Rectangle<double>(r.left, r.top, r.getWidth(), r.getHeight()).getSmallestIntegerContainer());
        styleChanged();
        // The callbacks outlive the field by a little (the editor goes asynchronously, and a
        // field may close from inside one of them): once it is gone they do nothing.
        editor->onTextChange = [this, alive = open] {
            if (*alive && !updating)
                edit.platformTextDidChange();
        };
        editor->onReturnKey = [this, alive = open] {
            if (*alive)
                edit.platformReturnPressed();
        };
        editor->onEscapeKey = [this, alive = open] {
            if (*alive)
                edit.platformEscapePressed();
        };
        editor->onFocusLost = [this, alive = open] {
            if (!*alive)
                return;
            if (CFrame* frame = edit.getFrame(); frame != nullptr && frame->getFocusView() == &edit)
                frame->setFocusView(nullptr);
        };
        component.addAndMakeVisible(*editor);
        component.setOpenTextField(&edit, editor.get());
        frameComponent = &component;
        // The plug-in's window takes the keyboard focus from its host here: a child window of a
        // host on X11 gets keys only once it asks for them. A window that could not take it
        // yet (not mapped, or the host kept it) asks once more when the messages have run.
        editor->grabKeyboardFocus();
        if (!editor->hasKeyboardFocus(false))
            juce::MessageManager::callAsync([weak = std::weak_ptr<juce::TextEditor>(editor)] {
                if (auto e = weak.lock(); e != nullptr && e->isShowing() && !e->hasKeyboardFocus(false))
                    e->grabKeyboardFocus();
            });
        live().push_back(this);
    }

    ~JuceTextField() override
    {
        std::erase(live(), this);
        *open = false;
        if (frameComponent != nullptr && editor->getParentComponent() == frameComponent)
            frameComponent->forgetTextField(editor.get());
        if (auto* parent = editor->getParentComponent())
            parent->removeChildComponent(editor.get());
        // This may run inside one of the editor's callbacks: the editor is deleted afterwards.
        juce::MessageManager::callAsync([keep = editor] {});
    }

    std::string getText() const override { return editor->getText().toStdString(); }

    void setText(const std::string& text) override
    {
        updating = true;
        editor->setText(juce::String::fromUTF8(text.c_str()), false);
        updating = false;
    }

    void selectAll() override { editor->selectAll(); }

    void styleChanged() override
    {
        if (CFontDesc* font = edit.getFont())
        {
            editor->setFont(JuceFont::juceFontOf(*font));
            editor->applyFontToAllText(JuceFont::juceFontOf(*font), true);
        }
        editor->setColour(juce::TextEditor::textColourId, colourOf(edit.getFontColor()));
        editor->setColour(juce::TextEditor::backgroundColourId, colourOf(edit.getBackColor()));
        editor->applyColourToAllText(colourOf(edit.getFontColor()), true);
        const CHoriTxtAlign a = edit.getHoriAlign();
        editor->setJustification(a == kCenterText ? juce::Justification::centred
                                 : a == kRightText ? juce::Justification::centredRight
                                                   : juce::Justification::centredLeft);
    }

    static std::vector<JuceTextField*>& live()
    {
        static std::vector<JuceTextField*> fields;
        return fields;
    }

    CTextEdit& edit;
    FrameComponent* frameComponent = nullptr;
    std::shared_ptr<bool> open = std::make_shared<bool>(true);
    std::shared_ptr<juce::TextEditor> editor;
    bool updating = false;
};
} // namespace

JuceTextFields::JuceTextFields()
{
    previous = CTextEdit::setFactory([](CTextEdit& edit) -> std::unique_ptr<IPlatformTextEdit> {
        FrameComponent* component = FrameComponent::componentOf(edit.getFrame());
        if (component == nullptr)
            return nullptr;
        return std::make_unique<JuceTextField>(edit, *component);
    });
}

JuceTextFields::~JuceTextFields()
{
    CTextEdit::setFactory(previous);
}

juce::TextEditor* JuceTextFields::editorOf(const CTextEdit& edit)
{
    for (auto* f : JuceTextField::live())
        if (&f->edit == &edit)
            return f->editor.get();
    return nullptr;
}
} // namespace Vgui
