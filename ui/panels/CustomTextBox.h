#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/toolkit/EditableText.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/TextVectorBox.h"

#include <string>

namespace Tolvane
{
// Widget ----

/** A text box of skin class *C, built on the class's rectangle, that a press opens for
    editing in place over its whole rectangle when editable. Its editor takes the box's own
    colours and font, each replaced by "editorBackgroundColor", "editorForegroundColor" and
    "editorFont" of the class when present; an accepted edit (Return) becomes its text.
    (Named apart from the audio-settings panel's box of the same role.) */
template <const char* const* C>
class PanelTextEditBox : public TextVectorBox<C>, public EditableText
{
public:
    explicit PanelTextEditBox(Vgui::IControlListener* listener = nullptr, std::int32_t tag = -1)
        : TextVectorBox<C>(GuiProperties::templatedRect(*C), listener, tag)
    {
    }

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
    void configureEditor(MyTextEdit* e) override
    {
        const AbstractVectorBox::IProperties* p = this->getProperties(&VARIANT_NONE);
        Vgui::CColor back = p != nullptr ? p->backgroundColor : Vgui::kWhiteCColor;
        back.alpha = 255;
        e->setBackColor(GuiProperties::templatedColor(*C, "editorBackgroundColor", back));
        e->setFontColor(GuiProperties::templatedColor(*C, "editorForegroundColor",
                                                      p != nullptr ? p->foregroundColor : Vgui::kBlackCColor));
        if (CFontDescEx* f = GuiProperties::templatedFont(*C, "editorFont", nullptr))
        {
            e->setFont(f);
            f->forget();
        }
        else if (p != nullptr && p->font)
            e->setFont(p->font.get());
    }
    void onTextChange(const std::string& t, bool final) override
    {
        if (final)
            this->setText(t);
    }

    [[nodiscard]] bool isEditable() const noexcept { return editable; }
    void setEditable(bool e) noexcept { editable = e; }

protected:
    bool editable = false;
};

// Item ----

/** "TextBox": a skinnable text box of a script panel, editable in place through "editText"
    (or by a click when editable, as the drop-down is). Its looks are read per skin class and
    variant from the item's class; "rightTrim" drops characters from the end of the shown
    text and "numFrames" makes the background bitmap a filmstrip chosen by the value. The
    editor reports each change ("whenKeyPressed", which may rewrite the text) and the accepted
    text ("whenTextEntered"). An edit closed without acceptance (Escape, or the focus taken
    elsewhere before Return) runs "whenTextCancelled" and leaves the box showing the text it
    showed before the edit (or the text a script gave it meanwhile), not what was typed. Main
    thread only. */
class CustomEditableVectorBox : public CustomPanelItemControl<PanelTextEditBox<&CustomClassName>>
{
public:
    using Box = PanelTextEditBox<&CustomClassName>;
    // The item's run-time skin class and skin look-ups, not the box's template class.
    using CustomPanelItem::getClassName;
    using CustomPanelItem::getBitmap;
    using Box::getBitmap;
    using CustomPanelItem::getFont;
    using Box::getFont;

    /** The box look of one skin class and variant. Colours and font of a variant other than
        "default" fall back to the plain key; the other keys do not. */
    struct CustomProperties : Named::NamedProperties, AbstractVectorBox::IProperties
    {
        CustomProperties(const Named& item, const std::string& variantText);
        std::int32_t rightTrim = 0; ///< characters dropped from the end of the shown text
        std::int32_t numFrames = 1; ///< frames of a filmstrip background bitmap
    };
    /** Text placement, the selected-variant switch and the editor's looks (default variant). */
    struct CustomTextProperties : TextBoxProperties, Named::NamedProperties
    {
        CustomTextProperties(const Named& item, const std::string& variantText);
        bool useSelectedVariant = false;
        Vgui::CColor editorBackgroundColor = GuiProperties::defaultColor();
        Vgui::CColor editorForegroundColor = GuiProperties::defaultColor();
        Vgui::SharedPointer<CFontDescEx> editorFont;
    };

    /** new TextBox(className, vstParameter). */
    CustomEditableVectorBox(const char* className, std::int32_t tag);

    /** The base steps, the class's rectangle, "hasHover", the tag, and "text" when the box
        has none yet. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;

    // Item operations ----
    /** Editor colours and font from the class, alignment from "align". */
    virtual void styleTextEditor(MyTextEdit* editor);
    /** The filmstrip frame of the value, as an offset into the background bitmap. */
    [[nodiscard]] virtual Vgui::CPoint getBackgroundBitmapOffset() const;
    /** An accepted edit becomes the text and runs "whenTextEntered"; others run nothing. */
    virtual void textEditEnded(const std::string& text, bool committed);
    /** Notes the text shown before the edit, then opens the editor. */
    void openEditor(Vgui::CView* view, const std::string& initialText) override;
    /** A close without acceptance gives the box back the text noted when the edit opened and
        runs "whenTextCancelled". */
    void onEditEnd() override;
    /** Takes the editor's text, runs "whenKeyPressed"; true (text rewritten) when the
        handler changed the box's text. */
    virtual bool textEditChanged(std::string& text);
    /** Drops the last "rightTrim" characters (a shorter text is shown whole). */
    virtual void adjustDisplayedText(std::string& text);
    [[nodiscard]] virtual const CustomProperties* getCustomProperties(SkinVariant::Variant variant) const;
    [[nodiscard]] virtual const CustomTextProperties* getCustomTextProperties() const;
    [[nodiscard]] bool usesSelectedVariant() const override;

    // Mouse: the item's handlers, then the editor when editable ----
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;

    // The box's look-ups, answered by the item's records ----
    [[nodiscard]] const IProperties* getProperties(SkinVariant::Variant variant) const override { return getCustomProperties(variant); }
    [[nodiscard]] const TextBoxProperties* getTextProperties(SkinVariant::Variant) const override { return getCustomTextProperties(); }
    [[nodiscard]] Vgui::CPoint getBitmapOffset() const override { return getBackgroundBitmapOffset(); }
    void adjustText(std::string& text) override { adjustDisplayedText(text); }
    void configureEditor(MyTextEdit* editor) override { styleTextEditor(editor); }
    void onTextChange(const std::string& text, bool final) override { textEditEnded(text, final); }
    bool filterText(std::string& text) override { return textEditChanged(text); }
    /** "selected" (or "selected.hover") at value 1 when the class uses them, else the item's variant. */
    [[nodiscard]] SkinVariant::Variant getVariantName() const override;
    [[nodiscard]] bool isItemHovered() const override { return hovered; }

    // Script members ----
    /** Opens the editor with the current text, editable or not. */
    void editText();
    /** Width of text in the current variant's font, rounded to the nearest pixel. */
    [[nodiscard]] std::int32_t getStringWidth(const std::string& text) const;
    /** Width in pixels of the rectangle the text is drawn in: the view's, less the skin's text
        offset and padding (what a text must fit to show whole). */
    [[nodiscard]] double getTextWidth() const;
    /** "text" written by a script: shown now, and, while an edit is open (outside its
        "whenKeyPressed"), the text a cancelled edit returns to. */
    void setScriptText(const std::string& text);

private:
    std::string textBeforeEdit;
    bool editAccepted = false;
    bool inKeyHandler = false;
};

namespace Script
{
/** "TextBox" on the item base, with "text", "editText", "getStringWidth" and "textWidth". */
void registerTextBoxType(duk_context* ctx);
/** A script text as panel items take it: cut at its first NUL. */
[[nodiscard]] std::string cutAtNul(std::string text);
} // namespace Script
} // namespace Tolvane
