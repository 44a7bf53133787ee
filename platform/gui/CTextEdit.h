#pragma once

#include "platform/gui/CControl.h"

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
};

/** A text control edited through a platform text field: takeFocus opens the field, looseFocus
    (or Return) takes its text, tells the listener and closes it; Escape closes it unchanged.
    Without a backend (headless) no field opens and the text changes only through setText. */
class CTextEdit : public CControl
{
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

    /** Makes the platform field for a text edit (empty: headless, none is made). */
    using Factory = std::function<std::unique_ptr<IPlatformTextEdit>(CTextEdit& edit)>;
    static Factory setFactory(Factory factory);

private:
    std::string text;
    std::unique_ptr<IPlatformTextEdit> field;
};
} // namespace Vgui
