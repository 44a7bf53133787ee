#pragma once

#include "ui/toolkit/EditableText.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/TextVectorBox.h"

namespace Tolvane
{
/** A text box of skin class *C, on the class's rectangle, that any press opens for editing
    over its own rectangle (once editable). */
template <const char* const* C>
class TextEditVectorBox : public TextVectorBox<C>, public EditableText
{
public:
    TextEditVectorBox(Vgui::IControlListener* listener = nullptr, std::int32_t tag = -1)
        : TextVectorBox<C>(GuiProperties::templatedRect(*C), listener, tag) {}

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        (void)buttons;
        if (editable)
            openEditor(this, this->getText());
        return Vgui::kMouseEventHandled;
    }

    [[nodiscard]] Vgui::CRect getEditorRect() const override { return this->getViewSize(); }
    [[nodiscard]] Vgui::CHoriTxtAlign getEditorAlignment() const override
    {
        return static_cast<Vgui::CHoriTxtAlign>(this->getTextProperties(&VARIANT_NONE)->align);
    }
    void configureEditor(MyTextEdit* e) override { styleTextEdit(e); }
    void onTextChange(const std::string& t, bool final) override { textEditDone(t, final); }

    /** Sets the field's colours and font. */
    virtual void styleTextEdit(MyTextEdit* e) { (void)e; }
    /** Every change of the field (committed false) and the text committed with Return. */
    virtual void textEditDone(const std::string& t, bool committed) { (void)t; (void)committed; }

    bool isTypeOf(const char* s) const override
    {
        return std::strcmp(s, "TextEditVectorBox<name>") == 0 || TextVectorBox<C>::isTypeOf(s);
    }
    Vgui::CBaseObject* newCopy() const override { return nullptr; }

protected:
    bool editable = false;
};
} // namespace Tolvane
