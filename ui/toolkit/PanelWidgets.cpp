#include "ui/toolkit/PanelWidgets.h"

#include "platform/gui/CBitmap.h"
#include "ui/toolkit/AbstractSlider.h"
#include "ui/toolkit/BitmapBox.h"
#include "ui/toolkit/EditableText.h"
#include "ui/toolkit/KeyboardKey.h"
#include "ui/toolkit/MidiKeyboardBase.h"
#include "ui/toolkit/SkinRecord.h"
#include "ui/toolkit/TextVectorBox.h"
#include "ui/toolkit/VectorKeyboard.h"
#include "ui/toolkit/VectorKnobBase.h"

#include <cmath>

namespace Tolvane
{
namespace
{
using IBoxProperties = AbstractVectorBox::IProperties;

/** The note a description's value names; out of range (even far out) gives no note. */
std::int32_t noteOf(float value)
{
    return value >= 0.f && value < 128.f ? static_cast<std::int32_t>(value) : -1;
}

class PanelVectorBox : public VectorBox<&CustomClassName>, public Named
{
public:
    PanelVectorBox(const Vgui::CRect& r, const std::string& cls) : VectorBox(r), Named(cls)
    {
        hoverEnabled = GuiProperties::templatedBool(cls, "hasHover", true);
    }
    const IBoxProperties* getProperties(SkinVariant::Variant variant) const override
    {
        if (variant != &VARIANT_NONE && variant != &VARIANT_HOVER)
            return nullptr;
        return NamedSkinRecord<IBoxProperties>::get(*this, variant, "box");
    }
};

class PanelTextBox : public TextVectorBox<&CustomClassName>, public Named
{
public:
    PanelTextBox(const Vgui::CRect& r, const std::string& cls, const std::string& t) : TextVectorBox(r), Named(cls)
    {
        hoverEnabled = GuiProperties::templatedBool(cls, "hasHover", true);
        text = t.empty() ? GuiProperties::templatedString(cls, "text", "") : t;
    }
    const IBoxProperties* getProperties(SkinVariant::Variant variant) const override
    {
        return NamedSkinRecord<IBoxProperties>::get(*this, variant, "box");
    }
    const TextBoxProperties* getTextProperties(SkinVariant::Variant variant) const override
    {
        return NamedSkinRecord<TextBoxProperties>::get(*this, variant, "text");
    }
};

/** A text box edited in place on a click; the committed text stays. */
class PanelEditableText : public PanelTextBox, public EditableText
{
public:
    using PanelTextBox::PanelTextBox;
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint&, const Vgui::CButtonState& buttons) override
    {
        if (!buttons.isLeftButton())
            return Vgui::kMouseEventNotHandled;
        openEditor(this, text);
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    Vgui::CRect getEditorRect() const override
    {
        Vgui::CRect r = size;
        getTextRect(r);
        return r;
    }
    void onTextChange(const std::string& t, bool final) override
    {
        if (final)
            setText(t);
    }
    void configureEditor(MyTextEdit* e) override
    {
        e->setFont(getFont(getVariantName()));
        if (const IBoxProperties* p = getCurrentProperties())
        {
            e->setFontColor(p->foregroundColor);
            e->setBackColor(p->backgroundColor);
        }
    }
    Vgui::CHoriTxtAlign getEditorAlignment() const override { return getTextAlignment(getVariantName()); }
};

class PanelBitmapBox : public AbstractBitmapBox, public Named
{
public:
    PanelBitmapBox(const Vgui::CPoint& position, const std::string& cls, float v) : AbstractBitmapBox({}, nullptr, -1), Named(cls)
    {
        const Vgui::CBitmap* b = getBitmap();
        const std::int32_t frames = std::max(GuiProperties::templatedInt(cls, "frames", 1), 1);
        const Vgui::CRect r = b != nullptr ? Vgui::CRect(0, 0, b->getWidth(), std::floor(b->getHeight() / frames)) : Vgui::CRect(0, 0, 1, 1);
        size = r;
        size.offset(position);
        hoverEnabled = GuiProperties::templatedBool(cls, "hasHover", true);
        updateFrame();
        setValue(v);
    }
    Vgui::CBitmap* getBitmap() const override
    {
        return NamedSkinRecord<BitmapBoxProperties>::get(*this, hovered ? &VARIANT_HOVER : &VARIANT_NONE, "bitmap")->bitmap.get();
    }
};

class PanelSlider : public AbstractSlider, public Named
{
public:
    PanelSlider(const Vgui::CRect& r, const std::string& cls) : AbstractSlider(r, nullptr, -1), Named(cls)
    {
        hoverTracking = GuiProperties::templatedBool(cls, "hasHover", true);
        bipolar = GuiProperties::templatedBool(cls, "bipolar", false);
        numSteps = GuiProperties::templatedInt(cls, "numSteps", 0);
        global.read(cls, &VARIANT_NONE);
        // Without its own "handleRange" the handle moves over the whole item.
        if (GuiProperties::templatedString(cls, "handleRange.size", "").empty())
            global.handleRange = Vgui::CRect(0, 0, r.getWidth(), r.getHeight());
        updateGeometry();
    }
    const IProperties* getProperties(SkinVariant::Variant variant) const override
    {
        if (variant != &VARIANT_NONE && variant != &VARIANT_HOVER)
            return nullptr;
        return NamedSkinRecord<IProperties>::get(*this, variant, "slider");
    }
    const IGlobalProperties* getGlobalProperties() const override { return &global; }
    Vgui::CColor getFillColor() const override
    {
        const IProperties* p = getCurrentProperties();
        return p != nullptr ? p->fillColor : Vgui::kTransparentCColor;
    }
    Vgui::CBitmap* getFillBitmap() const override
    {
        const IProperties* p = getCurrentProperties();
        return p != nullptr ? p->fillBitmap.get() : nullptr;
    }

private:
    IGlobalProperties global;
};

class PanelKnob : public VectorKnobBase, public Named
{
public:
    PanelKnob(const Vgui::CRect& r, const std::string& cls, float v) : VectorKnobBase(cls, nullptr, -1), Named(cls)
    {
        size = r;
        setMouseableArea(r);
        hoverEnabled = GuiProperties::templatedBool(cls, "hasHover", true);
        setDragDistance(GuiProperties::templatedInt(cls, "dragDistance", 200));
        updateFrame();
        setValue(v);
    }
    const IProperties* getProperties(SkinVariant::Variant variant) const override
    {
        return NamedSkinRecord<IProperties>::get(*this, variant == &VARIANT_HOVER ? &VARIANT_HOVER : &VARIANT_NONE, "knob");
    }
};

class PanelMidiKeyboard : public MidiKeyboardBase, public Named
{
public:
    PanelMidiKeyboard(const Vgui::CPoint& position, const std::string& cls, float pressed) : MidiKeyboardBase(0, 0), Named(cls), note(pressed)
    {
        readKeyboardSettings(cls, firstKey, keyCount, blackKeysOffset, whiteKeysSpacing);
        keyCount = std::clamp(keyCount, 0, 128);
        size.offset(position);
    }
    Vgui::CControl* createWhiteKey(std::int32_t n) override { return new KeyboardKey(*this, getClassName() + ".whiteKey", n); }
    Vgui::CControl* createBlackKey(std::int32_t n) override { return new KeyboardKey(*this, getClassName() + ".blackKey", n); }
    bool attached(Vgui::CView* parent) override
    {
        const bool r = MidiKeyboardBase::attached(parent);
        setKeyPressed(noteOf(note), true);
        return r;
    }

private:
    float note;
};

class PanelVectorKeyboard : public VectorKeyboard, public Named
{
public:
    PanelVectorKeyboard(const Vgui::CPoint& position, const std::string& cls, float pressed) : VectorKeyboard(0, 0), Named(cls), note(pressed)
    {
        std::int32_t offset = 0, spacing = 0;
        readKeyboardSettings(cls, firstKey, keyCount, offset, spacing);
        keyCount = std::clamp(keyCount, 0, 128);
        size.offset(position);
    }
    Vgui::CControl* createWhiteKey(std::int32_t n) override { return new KeyboardKey(*this, getClassName() + ".whiteKey", n); }
    Vgui::CControl* createBlackKey(std::int32_t n) override { return new KeyboardKey(*this, getClassName() + ".blackKey", n); }
    bool attached(Vgui::CView* parent) override
    {
        const bool r = VectorKeyboard::attached(parent);
        setSemitoneWidth(std::max(1.f, GuiProperties::templatedFloat(getClassName(), "semitoneWidth", 10.f)));
        setKeyPressed(noteOf(note), true);
        return r;
    }

private:
    float note;
};
} // namespace

namespace PanelWidgets
{
bool isWidgetType(const std::string& type)
{
    for (const char* t : {"VectorBox", "TextVectorBox", "BitmapBox", "Slider", "VectorKnob", "MidiKeyboard", "VectorKeyboard", "EditableText"})
        if (type == t)
            return true;
    return false;
}

Vgui::CView* build(const PanelItemDescription& item)
{
    const Vgui::CRect rect(item.position, item.size);
    const std::string& cls = item.className;
    if (item.type == "VectorBox")
    {
        auto* box = new PanelVectorBox(rect, cls);
        box->setValue(item.value);
        return box;
    }
    if (item.type == "TextVectorBox" || item.type == "EditableText")
    {
        auto* box = item.type == "TextVectorBox" ? new PanelTextBox(rect, cls, item.text) : new PanelEditableText(rect, cls, item.text);
        box->setValue(item.value);
        return box;
    }
    if (item.type == "BitmapBox")
        return new PanelBitmapBox(item.position, cls, item.value);
    if (item.type == "Slider")
    {
        auto* slider = new PanelSlider(rect, cls);
        slider->setValue(item.value);
        return slider;
    }
    if (item.type == "VectorKnob")
        return new PanelKnob(rect, cls, item.value);
    if (item.type == "MidiKeyboard")
        return new PanelMidiKeyboard(item.position, cls, item.value);
    if (item.type == "VectorKeyboard")
        return new PanelVectorKeyboard(item.position, cls, item.value);
    return nullptr;
}
} // namespace PanelWidgets
} // namespace Tolvane
