#include "ui/panels/CustomTextBox.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/PlatformFactory.h"
#include "ui/panels/CustomPluginUI.h"
#include "ui/toolkit/SkinResources.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Tolvane
{
namespace
{
/** Pixel sizes of a skin scale with the UI: truncated toward zero. */
std::int32_t scaled(std::int32_t pixels)
{
    return GuiProperties::toPixels(static_cast<float>(pixels) * GuiProperties::getScale());
}
} // namespace

// Records ----

CustomEditableVectorBox::CustomProperties::CustomProperties(const Named& item, const std::string& variantText)
{
    const std::string& cls = item.getClassName();
    // Script variants other than the four tags read their own keys too.
    const bool plain = variantText == VARIANT_NONE;
    const auto k = [&](const char* key) { return plain ? std::string(key) : key + ("." + variantText); };
    backgroundBitmap = Vgui::SharedPointer<CBitmapEx>(GuiProperties::templatedBitmap(cls, k("backgroundBitmap"), nullptr));
    // Colours and font of a variant default to the plain key's value.
    const Vgui::CColor plainBorder = GuiProperties::templatedColor(cls, "borderColor", GuiProperties::defaultColor());
    const Vgui::CColor plainBack = GuiProperties::templatedColor(cls, "backgroundColor", GuiProperties::defaultColor());
    borderColor = plain ? plainBorder : GuiProperties::templatedColor(cls, k("borderColor"), plainBorder);
    backgroundColor = plain ? plainBack : GuiProperties::templatedColor(cls, k("backgroundColor"), plainBack);
    borderWidth = static_cast<double>(GuiProperties::templatedInt(cls, k("borderWidth"), 1)) * GuiProperties::getScale();
    radius = scaled(GuiProperties::templatedInt(cls, k("radius"), 0));
    foregroundColor = GuiProperties::templatedColor(cls, k("foregroundColor"), borderColor);
    CFontDescEx* plainFont = GuiProperties::templatedFont(cls, "font", GuiProperties::defaultFont());
    CFontDescEx* variantFont = plain ? plainFont : GuiProperties::templatedFont(cls, k("font"), plainFont);
    if (variantFont != plainFont && plainFont != nullptr)
        plainFont->forget(); // the variant's own font replaced it
    font = Vgui::owned(variantFont);
    rightTrim = GuiProperties::templatedInt(cls, "rightTrim", 0);
    numFrames = GuiProperties::templatedInt(cls, "numFrames", 1);
}

CustomEditableVectorBox::CustomTextProperties::CustomTextProperties(const Named& item, const std::string& variantText)
{
    (void)variantText; // read for the default variant only
    const std::string& cls = item.getClassName();
    TextBoxProperties::read(cls, &VARIANT_NONE);
    horizontalPadding = scaled(horizontalPadding);
    useSelectedVariant = GuiProperties::templatedBool(cls, "useSelectedVariant", false);
    editorBackgroundColor = GuiProperties::templatedColor(cls, "editorBackgroundColor", GuiProperties::defaultColor());
    editorForegroundColor = GuiProperties::templatedColor(cls, "editorForegroundColor", GuiProperties::defaultColor());
    editorFont = Vgui::owned(GuiProperties::templatedFont(cls, "editorFont", GuiProperties::defaultFont()));
}

// Item ----

CustomEditableVectorBox::CustomEditableVectorBox(const char* className, std::int32_t tag)
    : CustomPanelItemControl<Box>(nullptr, tag)
{
    setClassName(className != nullptr ? className : "");
    parameterTag = tag;
    baseParameter = tag; // "vstParameter" reads the constructor's tag before init
    markLoose();
}

Vgui::CView* CustomEditableVectorBox::init(const picojson::value& json, const std::string& name,
                                           const std::string& className, CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    // Edits of a box without a parameter still reach the root (and its gesture texts).
    if (owner != nullptr && getListener() == nullptr)
        setListener(owner);
    const Vgui::CRect r = getRect();
    setViewSize(r, true);
    setMouseableArea(r);
    setHoverEnabled(getBool("hasHover", true));
    setTag(parameterTag);
    if (text.empty())
        text = getString("text", "");
    return this;
}

const CustomEditableVectorBox::CustomProperties* CustomEditableVectorBox::getCustomProperties(SkinVariant::Variant variant) const
{
    return Named::Registry::instance()->getProperties<CustomProperties>(*this, *variant, "CustomEditableVectorBox");
}

const CustomEditableVectorBox::CustomTextProperties* CustomEditableVectorBox::getCustomTextProperties() const
{
    return Named::Registry::instance()->getProperties<CustomTextProperties>(*this, VARIANT_NONE, "CustomEditableVectorBox.text");
}

bool CustomEditableVectorBox::usesSelectedVariant() const { return getCustomTextProperties()->useSelectedVariant; }

SkinVariant::Variant CustomEditableVectorBox::getVariantName() const
{
    if (usesSelectedVariant() && getValue() == 1.f)
        return hovered ? &VARIANT_SELECTED_HOVER : &VARIANT_SELECTED;
    return getItemVariant();
}

void CustomEditableVectorBox::styleTextEditor(MyTextEdit* e)
{
    const CustomTextProperties* p = getCustomTextProperties();
    e->setBackColor(p->editorBackgroundColor);
    e->setFontColor(p->editorForegroundColor);
    if (p->editorFont)
        e->setFont(p->editorFont.get());
    e->setHoriAlign(static_cast<Vgui::CHoriTxtAlign>(p->align));
}

Vgui::CPoint CustomEditableVectorBox::getBackgroundBitmapOffset() const
{
    const CustomProperties* p = getCustomProperties(&VARIANT_NONE);
    if (p->numFrames <= 1 || !p->backgroundBitmap)
        return {0, 0};
    const auto frame = static_cast<std::int32_t>(getValue() * static_cast<float>(p->numFrames - 1) + 0.5f);
    return {0, frame * getHeight()};
}

void CustomEditableVectorBox::textEditEnded(const std::string& t, bool committed)
{
    if (!committed)
        return;
    editAccepted = true;
    setText(t);
    callHandler("whenTextEntered");
}

bool CustomEditableVectorBox::textEditChanged(std::string& t)
{
    setText(t);
    inKeyHandler = true;
    callHandler("whenKeyPressed");
    inKeyHandler = false;
    if (getText() == t)
        return false;
    t = getText();
    return true;
}

void CustomEditableVectorBox::openEditor(Vgui::CView* view, const std::string& initialText)
{
    // An edit still open is closed first without acceptance, which restores its own text.
    Box::openEditor(view, initialText);
    if (getEditor() == nullptr)
        return;
    textBeforeEdit = getText();
    editAccepted = false;
}

void CustomEditableVectorBox::onEditEnd()
{
    Box::onEditEnd();
    // Typed text that was never accepted would read as a value the box does not hold.
    if (!std::exchange(editAccepted, false))
    {
        setText(textBeforeEdit);
        callHandler("whenTextCancelled");
    }
}

void CustomEditableVectorBox::setScriptText(const std::string& t)
{
    if (getEditor() != nullptr && !inKeyHandler)
        textBeforeEdit = t;
    setText(t);
}

void CustomEditableVectorBox::adjustDisplayedText(std::string& t)
{
    const std::int32_t trim = getCustomProperties(&VARIANT_NONE)->rightTrim;
    if (trim > 0 && static_cast<std::size_t>(trim) <= t.size())
        t.resize(t.size() - static_cast<std::size_t>(trim));
}

Vgui::CMouseEventResult CustomEditableVectorBox::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseDown(where, buttons);
    if (editable)
        openEditor(this, getText());
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult CustomEditableVectorBox::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseMoved(where, buttons);
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult CustomEditableVectorBox::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseUp(where, buttons);
    return Vgui::kMouseEventHandled;
}

void CustomEditableVectorBox::editText() { openEditor(this, getText()); }

std::int32_t CustomEditableVectorBox::getStringWidth(const std::string& t) const
{
    const CustomProperties* p = getCustomProperties(getVariantName());
    Vgui::CFontDesc* font = p->font.get();
    Vgui::IPlatformFont* platform = font != nullptr ? font->getPlatformFont() : nullptr;
    if (platform == nullptr)
        return 0;
    return static_cast<std::int32_t>(platform->getStringWidth(t) + 0.5);
}

double CustomEditableVectorBox::getTextWidth() const
{
    Vgui::CRect r = getViewSize();
    getTextRect(r);
    return std::max(0.0, r.getWidth());
}

// Script members ----

namespace Script
{
std::string cutAtNul(std::string text)
{
    if (const auto at = text.find('\0'); at != std::string::npos)
        text.resize(at);
    return text;
}

void registerTextBoxType(duk_context* ctx)
{
    namespace SB = Znt::ScriptBinding;
    using T = CustomEditableVectorBox;
    SB::registerConstructor<T, const char*, std::int32_t>(ctx, "TextBox");
    SB::registerProperty<T>(ctx, "text", +[](T* t) { return t->getText(); },
                            +[](T* t, std::string text) { t->setScriptText(cutAtNul(std::move(text))); });
    SB::registerMethod(ctx, "editText", +[](T* t) { t->editText(); });
    SB::registerMethod(ctx, "getStringWidth", +[](T* t, std::string text) { return t->getStringWidth(cutAtNul(std::move(text))); });
    SB::registerProperty<T>(ctx, "textWidth", +[](T* t) { return t->getTextWidth(); }, nullptr);
}
} // namespace Script
} // namespace Tolvane
