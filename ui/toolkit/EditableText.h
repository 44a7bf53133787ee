#pragma once

#include "platform/gui/CTextEdit.h"

#include <string>

namespace Vgui
{
class CView;
}

namespace Tolvane
{
/** Lets a view be edited in place: opens a text edit over a rectangle of the view, reports
    every change and the final text to its owner, and closes again. Return commits, Escape
    cancels, focus moving elsewhere ends the edit committed only after Return. */
class EditableText
{
public:
    /** The edit opened over the view; it reports to its owner until detached. */
    class MyTextEdit : public Vgui::CTextEdit
    {
    public:
        MyTextEdit(EditableText* owner, const Vgui::CRect& size, const std::string& initialText);
        bool attached(Vgui::CView* parent) override;
        bool removed(Vgui::CView* parent) override;
        /** Removes the edit from its parent (ending the edit), then closes the platform field. */
        void looseFocus() override;
        void takeFocus() override;
        bool wantsFocus() const override { return true; }
        /** Filters the field's text through the owner, shows the result and reports it. */
        void platformTextDidChange() override;
        /** Stands over the owner's rectangle where that is now (see follow), then draws. */
        void draw(Vgui::CDrawContext* context) override;
        /** Moves the edit over the owner's rectangle of the view it opened over, where that now
            stands in the frame: the view moves when the host resizes the window (the front end
            is placed anew) or its container scrolls, and each such move redraws the frame. */
        void follow();
        void detach()
        {
            owner = nullptr;
            over = nullptr;
        }
        [[nodiscard]] EditableText* getOwner() const noexcept { return owner; }

    private:
        friend class EditableText;
        EditableText* owner;
        Vgui::CView* over = nullptr; ///< the view opened over (the owner's own)
    };

    EditableText() = default;
    EditableText(const EditableText&) = delete;
    EditableText& operator=(const EditableText&) = delete;
    /** Detaches an open editor (no callback reaches the dying owner) and removes it. */
    virtual ~EditableText();

    /** Opens the editor over getEditorRect of view, with initialText; an editor already open is
        closed first without committing. Nothing happens when the view is in no frame. */
    virtual void openEditor(Vgui::CView* view, const std::string& initialText);
    /** The rectangle to edit, in the view's coordinates (its parent's, as its size). */
    [[nodiscard]] virtual Vgui::CRect getEditorRect() const = 0;
    /** Every change (final false) and the committed text (final true). */
    virtual void onTextChange(const std::string& text, bool final) = 0;
    /** The edit ended (committed or not); forgets the editor. */
    virtual void onEditEnd() { editor = nullptr; }
    virtual void onEditorAttached() {}
    /** Sets the editor's font and colours. */
    virtual void configureEditor(MyTextEdit* editor) = 0;
    [[nodiscard]] virtual Vgui::CHoriTxtAlign getEditorAlignment() const = 0;
    /** May change text; true when it did. */
    virtual bool filterText(std::string& text) { (void)text; return false; }

    [[nodiscard]] MyTextEdit* getEditor() const noexcept { return editor; }

protected:
    MyTextEdit* editor = nullptr;
};
} // namespace Tolvane
