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
    {
        field->setText(text);
        field->selectAll();
    }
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
    {
        if (backColor.alpha != 0)
        {
            context->setFillColor(backColor);
            context->drawRect(size, kDrawFilled);
        }
        if (font)
            context->setFont(font.get());
        context->setFontColor(fontColor);
        context->drawString(text, size, horiAlign, true);
    }
    setDirty(false);
}

std::int32_t CTextEdit::onKeyDown(std::int32_t key, std::int32_t)
{
    if (key == kKeyReturn)
    {
        platformReturnPressed();
        return 1;
    }
    if (key == kKeyEscape)
    {
        platformEscapePressed();
        return 1;
    }
    return -1;
}

void CTextEdit::platformReturnPressed()
{
    SharedPointer<CTextEdit> keep(this); // losing the focus may remove (and release) the edit
    returnPressed = true;
    if (frame != nullptr && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    else
        looseFocus();
}

void CTextEdit::platformEscapePressed()
{
    SharedPointer<CTextEdit> keep(this);
    returnPressed = false;
    endEditing(false);
    if (frame != nullptr && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
}

void CTextEdit::setHoriAlign(CHoriTxtAlign a)
{
    horiAlign = a;
    if (field)
        field->styleChanged();
    invalid();
}

void CTextEdit::setFont(CFontDesc* f)
{
    font = SharedPointer<CFontDesc>(f);
    if (field)
        field->styleChanged();
    invalid();
}

void CTextEdit::setFontColor(const CColor& c)
{
    fontColor = c;
    if (field)
        field->styleChanged();
    invalid();
}

void CTextEdit::setBackColor(const CColor& c)
{
    backColor = c;
    if (field)
        field->styleChanged();
    invalid();
}

// ScriptedTextField ----

class ScriptedTextField::Field : public IPlatformTextEdit
{
public:
    Field(ScriptedTextField& o, CTextEdit& e) : owner(&o), edit(e) {}
    ~Field() override
    {
        if (owner != nullptr && owner->current == this)
            owner->current = nullptr;
    }
    std::string getText() const override { return value; }
    void setText(const std::string& t) override
    {
        value = t;
        selected = false;
    }
    void selectAll() override { selected = true; }
    ScriptedTextField* owner;
    CTextEdit& edit;
    std::string value;
    bool selected = false;
};

ScriptedTextField::ScriptedTextField()
{
    previous = CTextEdit::setFactory([this](CTextEdit& e) {
        auto f = std::make_unique<Field>(*this, e);
        current = f.get();
        ++opened;
        return std::unique_ptr<IPlatformTextEdit>(std::move(f));
    });
}

ScriptedTextField::~ScriptedTextField()
{
    if (current != nullptr)
        current->owner = nullptr;
    CTextEdit::setFactory(previous);
}

bool ScriptedTextField::type(const std::string& t)
{
    for (const char c : t)
    {
        if (current == nullptr)
            return false;
        if (current->selected)
            current->value.clear();
        current->selected = false;
        current->value += c;
        current->edit.platformTextDidChange();
    }
    return current != nullptr;
}

bool ScriptedTextField::replace(const std::string& t)
{
    if (current == nullptr)
        return false;
    current->value = t;
    current->selected = false;
    current->edit.platformTextDidChange();
    return true;
}

bool ScriptedTextField::pressReturn()
{
    if (current == nullptr)
        return false;
    current->edit.platformReturnPressed();
    return true;
}

bool ScriptedTextField::pressEscape()
{
    if (current == nullptr)
        return false;
    current->edit.platformEscapePressed();
    return true;
}

std::string ScriptedTextField::text() const
{
    return current != nullptr ? current->value : std::string();
}

bool ScriptedTextField::isOpen() const
{
    return current != nullptr;
}

CTextEdit* ScriptedTextField::edit() const
{
    return current != nullptr ? &current->edit : nullptr;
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
