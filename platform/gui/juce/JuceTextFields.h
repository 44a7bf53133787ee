#pragma once

#include "platform/gui/CTextEdit.h"

namespace juce
{
class TextEditor;
}

namespace Vgui
{
/** Platform text fields as juce::TextEditor children of the frame's component, over the text
    edit's rectangle, in its font, colours and alignment. Typing, Return, Escape and a focus
    loss reach the text edit; the field is deleted asynchronously, since it may be closed from
    inside one of its own callbacks. Frames without a component (headless) get no field.
    Installed as the text edit factory while an object lives. */
class JuceTextFields
{
public:
    JuceTextFields();
    ~JuceTextFields();
    JuceTextFields(const JuceTextFields&) = delete;
    JuceTextFields& operator=(const JuceTextFields&) = delete;

    /** The JUCE editor of an open field, or null. */
    [[nodiscard]] static juce::TextEditor* editorOf(const CTextEdit& edit);

private:
    CTextEdit::Factory previous;
};
} // namespace Vgui
