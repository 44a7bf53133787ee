#pragma once

#include "platform/gui/CControl.h"
#include "platform/gui/CFontDesc.h"

#include <functional>
#include <memory>
#include <string>

namespace Vgui
{
class CTextEdit;

/** The platform text field that edits a CTextEdit in place. */
class IPlatformTextEdit
{
public:
    virtual ~IPlatformTextEdit() = default;
    [[nodiscard]] virtual std::string getText() const = 0;
    virtual void setText(const std::string& text) = 0;
    /** Selects the whole text, so what the user types next replaces it. */
    virtual void selectAll() {}
    /** The edit's font, colours or alignment changed (the field restyles itself). */
    virtual void styleChanged() {}
};

/** A text control edited through a platform text field: takeFocus opens the field with the
    whole text selected (typing replaces it), looseFocus (or Return) takes its text, tells the
    listener and closes it; Escape closes it unchanged. Without a backend (headless) no field
    opens and the text changes only through setText. Drawn over its back colour, so an edit
    opened over another view shows only its own text. */
class CTextEdit : public CControl
{
    friend class ScriptedTextField;
public:
    CTextEdit(const CRect& size, IControlListener* listener, std::int32_t tag, std::string text = {});
    ~CTextEdit() override;

    void setText(const std::string& t);
    [[nodiscard]] const std::string& getText() const noexcept { return text; }
    [[nodiscard]] bool isEditing() const noexcept { return field != nullptr; }
    [[nodiscard]] IPlatformTextEdit* getPlatformTextEdit() const noexcept { return field.get(); }

    void takeFocus() override;
    void looseFocus() override;
    /** Commits (Return) or cancels (Escape) the edit; true when the field was open. */
    bool endEditing(bool commit);
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    bool wantsFocus() const override { return true; }
    /** Return commits (sets the return flag and drops the focus), Escape cancels (clears it,
        closes the field unchanged and drops the focus); other keys are not handled. */
    std::int32_t onKeyDown(std::int32_t key, std::int32_t modifiers) override;

    /** The platform field tells of every change of its text (each keystroke). */
    virtual void platformTextDidChange() {}
    /** The platform field tells of Return and Escape pressed in it. */
    virtual void platformReturnPressed();
    virtual void platformEscapePressed();
    /** Set by Return, cleared by Escape: whether the edit ends committed. */
    void setReturnPressed(bool r) { returnPressed = r; }
    [[nodiscard]] bool wasReturnPressed() const noexcept { return returnPressed; }

    // Look ----
    void setHoriAlign(CHoriTxtAlign a);
    [[nodiscard]] CHoriTxtAlign getHoriAlign() const noexcept { return horiAlign; }
    void setFont(CFontDesc* f);
    [[nodiscard]] CFontDesc* getFont() const noexcept { return font.get(); }
    void setFontColor(const CColor& c);
    [[nodiscard]] CColor getFontColor() const noexcept { return fontColor; }
    void setBackColor(const CColor& c);
    [[nodiscard]] CColor getBackColor() const noexcept { return backColor; }

    /** Makes the platform field for a text edit (empty: headless, none is made). */
    using Factory = std::function<std::unique_ptr<IPlatformTextEdit>(CTextEdit& edit)>;
    static Factory setFactory(Factory factory);

private:
    std::string text;
    std::unique_ptr<IPlatformTextEdit> field;
    bool returnPressed = false;
    CHoriTxtAlign horiAlign = kLeftText;
    SharedPointer<CFontDesc> font;
    CColor fontColor = kBlackCColor;
    CColor backColor = kWhiteCColor;
};

/** A platform field for tests and tools: typing goes through type(), which changes the text
    and tells the edit as a real field does; Return and Escape likewise. Installed as the text
    edit factory while it lives; each opened field becomes the current one. */
class ScriptedTextField
{
public:
    ScriptedTextField();
    ~ScriptedTextField();
    ScriptedTextField(const ScriptedTextField&) = delete;
    ScriptedTextField& operator=(const ScriptedTextField&) = delete;

    /** Types text into the open field, one character at a time (a change per keystroke): the
        first character replaces a selected text, as in a real field; false when no field is
        open. */
    bool type(const std::string& text);
    /** Replaces the whole text (one change). */
    bool replace(const std::string& text);
    bool pressReturn();
    bool pressEscape();
    /** The open field's text, or empty. */
    [[nodiscard]] std::string text() const;
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] int fieldsOpened() const noexcept { return opened; }
    /** The edit of the open field, or null. */
    [[nodiscard]] CTextEdit* edit() const;

private:
    class Field;
    Field* current = nullptr;
    int opened = 0;
    CTextEdit::Factory previous;
};
} // namespace Vgui
