#include "ui/toolkit/EditableText.h"

#include "platform/gui/CFrame.h"

namespace Tolvane
{
namespace
{
/** One removal at a time: removing the edit drops its focus, which would start another. */
bool removingEditor = false;
} // namespace

EditableText::MyTextEdit::MyTextEdit(EditableText* o, const Vgui::CRect& s, const std::string& initialText)
    : CTextEdit(s, nullptr, 0, initialText), owner(o)
{
    setHoriAlign(Vgui::kLeftText);
    setMouseEnabled(false);
}

bool EditableText::MyTextEdit::attached(Vgui::CView* parent)
{
    const bool r = CTextEdit::attached(parent);
    if (frame != nullptr && frame->getFocusView() != this)
        frame->setFocusView(this);
    if (owner != nullptr)
        owner->onEditorAttached();
    return r;
}

void EditableText::MyTextEdit::takeFocus()
{
    CTextEdit::takeFocus();
}

void EditableText::MyTextEdit::looseFocus()
{
    Vgui::SharedPointer<MyTextEdit> keep(this); // alive until the focus-loss handling returns
    if (!removingEditor && parentView != nullptr)
        if (Vgui::CViewContainer* parent = parentView->asViewContainer())
        {
            removingEditor = true;
            parent->removeView(this, true);
            removingEditor = false;
        }
    CTextEdit::looseFocus();
}

void EditableText::MyTextEdit::draw(Vgui::CDrawContext* context)
{
    follow();
    CTextEdit::draw(context);
}

void EditableText::MyTextEdit::follow()
{
    if (owner == nullptr || over == nullptr || frame == nullptr || over->getFrame() != frame)
        return;
    Vgui::CRect r = owner->getEditorRect();
    Vgui::CPoint p = r.getTopLeft();
    over->localToFrame(p);
    r.moveTo(p);
    if (r == getViewSize())
        return;
    setViewSize(r, false);
    setMouseableArea(r);
}

bool EditableText::MyTextEdit::removed(Vgui::CView* parent)
{
    Vgui::SharedPointer<MyTextEdit> keep(this);
    if (owner != nullptr)
    {
        EditableText* o = owner;
        if (wasReturnPressed())
            o->onTextChange(getText(), true);
        o->onEditEnd();
    }
    invalid();
    const bool r = CTextEdit::removed(parent);
    setReturnPressed(false);
    return r;
}

void EditableText::MyTextEdit::platformTextDidChange()
{
    Vgui::IPlatformTextEdit* field = getPlatformTextEdit();
    if (field == nullptr)
        return;
    std::string text = field->getText();
    const bool changed = owner != nullptr && owner->filterText(text);
    setText(text);
    if (changed)
        field->setText(text);
    if (owner != nullptr)
        owner->onTextChange(text, false);
}

EditableText::~EditableText()
{
    if (editor == nullptr)
        return;
    MyTextEdit* e = std::exchange(editor, nullptr);
    e->detach();
    if (Vgui::CView* parent = e->getParentView())
        if (Vgui::CViewContainer* c = parent->asViewContainer())
            c->removeView(e, true);
}

void EditableText::openEditor(Vgui::CView* view, const std::string& initialText)
{
    if (view == nullptr)
        return;
    Vgui::CRect r = getEditorRect();
    Vgui::CPoint p = r.getTopLeft();
    view->localToFrame(p);
    r.moveTo(p);
    Vgui::CFrame* frame = view->getFrame();
    if (frame == nullptr)
        return;
    if (editor != nullptr)
    {
        MyTextEdit* old = editor;
        old->setReturnPressed(false);
        if (Vgui::CView* parent = old->getParentView())
            if (Vgui::CViewContainer* c = parent->asViewContainer())
                c->removeView(old, true);
        editor = nullptr;
    }
    auto* e = new MyTextEdit(this, r, initialText);
    e->over = view;
    editor = e;
    configureEditor(e);
    e->setHoriAlign(getEditorAlignment());
    frame->addView(e);
}
} // namespace Tolvane
