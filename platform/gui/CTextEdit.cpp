#include "platform/gui/CTextEdit.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"

namespace Vgui
{
namespace
{
CTextEdit::Factory& factory()
{
    static CTextEdit::Factory installed;
    return installed;
}
} // namespace

CTextEdit::Factory CTextEdit::setFactory(Factory f)
{
    return std::exchange(factory(), std::move(f));
}

CTextEdit::CTextEdit(const CRect& s, IControlListener* l, std::int32_t t, std::string txt) : CControl(s, l, t), text(std::move(txt)) {}

CTextEdit::~CTextEdit() = default;

void CTextEdit::setText(const std::string& t)
{
    if (t == text)
        return;
    text = t;
    invalid();
}

void CTextEdit::takeFocus()
{
    if (field || !factory())
        return;
    field = factory()(*this);
    if (field)
        field->setText(text);
}

void CTextEdit::looseFocus()
{
    endEditing(true);
}

bool CTextEdit::endEditing(bool commit)
{
    if (!field)
        return false;
    auto closing = std::move(field);
    if (commit && closing->getText() != text)
    {
        beginEdit();
        setText(closing->getText());
        valueChanged();
        endEdit();
    }
    if (frame != nullptr && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    return true;
}

void CTextEdit::draw(CDrawContext* context)
{
    if (!field)
        context->drawString(text, size, kLeftText, true);
    setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    if (frame != nullptr)
        frame->setFocusView(this);
    else
        takeFocus();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
} // namespace Vgui
