#pragma once

#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/TextBoxProperties.h"
#include "ui/toolkit/VectorBox.h"

#include <cmath>
#include <string>

namespace Tolvane
{
/** A vector box of skin class *C that also draws a text, in the looks "default", "hover",
    "selected" and "selected.hover" (the selected ones exactly while the value is 1.0). */
template <const char* const* C>
class TextVectorBox : public VectorBox<C>
{
public:
    using PropertiesBase = TextBoxProperties;
    using IProperties = AbstractVectorBox::IProperties;

    TextVectorBox(const Vgui::CRect& size, Vgui::IControlListener* listener = nullptr, std::int32_t tag = -1)
        : VectorBox<C>(size, listener, tag)
    {
        Vgui::CControl::setValue(0.f);
        text = GuiProperties::templatedString(*C, "text", "");
        textAlpha = 255;
    }

    const IProperties* getProperties(SkinVariant::Variant variant) const override
    {
        if (variant == &VARIANT_SELECTED)
            return SkinRecord<IProperties, C, &VARIANT_SELECTED>::get();
        if (variant == &VARIANT_SELECTED_HOVER)
            return SkinRecord<IProperties, C, &VARIANT_SELECTED_HOVER>::get();
        return VectorBox<C>::getProperties(variant);
    }

    /** The selected looks exactly while the value is 1.0 (and usesSelectedVariant). */
    SkinVariant::Variant getVariantName() const override
    {
        if (usesSelectedVariant() && this->getValue() == 1.f)
            return this->hovered ? &VARIANT_SELECTED_HOVER : &VARIANT_SELECTED;
        return this->hovered ? &VARIANT_HOVER : &VARIANT_NONE;
    }

    void draw(Vgui::CDrawContext* context) override
    {
        if (drawsBoxFirst())
            this->drawBox(context);
        if (!text.empty())
            drawText(context);
        if (!drawsBoxFirst())
            this->drawBox(context);
        this->setDirty(false);
    }

    // Text ----
    /** Null counts as "". */
    virtual void setText(const char* t) { setText(std::string(t != nullptr ? t : "")); }
    virtual void setText(const std::string& t)
    {
        text = t;
        this->invalid();
    }
    [[nodiscard]] const std::string& getText() const noexcept { return text; }
    void setTextAlpha(std::uint8_t a) { textAlpha = a; }
    [[nodiscard]] std::uint8_t getTextAlpha() const noexcept { return textAlpha; }

    [[nodiscard]] virtual bool drawsBoxFirst() const { return true; }
    [[nodiscard]] virtual bool strikesThrough() const { return false; }
    [[nodiscard]] virtual bool clipsText() const { return false; }
    virtual void adjustTextColor(Vgui::CColor& colour) { (void)colour; }
    virtual void adjustText(std::string& t) { (void)t; }
    /** Turns the view rectangle into the text rectangle. */
    virtual void getTextRect(Vgui::CRect& rect) const { getTextProperties(getVariantName())->applyTo(rect); }
    virtual void drawOverText(Vgui::CDrawContext* context, const Vgui::CRect& textRect) { (void)context; (void)textRect; }
    [[nodiscard]] virtual bool usesSelectedVariant() const { return true; }
    [[nodiscard]] virtual const TextBoxProperties* getTextProperties(SkinVariant::Variant variant) const
    {
        if (variant == &VARIANT_HOVER)
            return SkinRecord<TextBoxProperties, C, &VARIANT_HOVER>::get();
        if (variant == &VARIANT_SELECTED)
            return SkinRecord<TextBoxProperties, C, &VARIANT_SELECTED>::get();
        if (variant == &VARIANT_SELECTED_HOVER)
            return SkinRecord<TextBoxProperties, C, &VARIANT_SELECTED_HOVER>::get();
        return SkinRecord<TextBoxProperties, C, &VARIANT_NONE>::get();
    }
    [[nodiscard]] virtual Vgui::CFontDesc* getFont(SkinVariant::Variant variant) const
    {
        const IProperties* p = this->getProperties(variant);
        return p != nullptr ? p->font.get() : nullptr;
    }
    [[nodiscard]] virtual Vgui::CHoriTxtAlign getTextAlignment(SkinVariant::Variant variant) const
    {
        return static_cast<Vgui::CHoriTxtAlign>(getTextProperties(variant)->align);
    }

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "TextVectorBox<name>") == 0 || VectorBox<C>::isTypeOf(s); }

    Vgui::CBaseObject* newCopy() const override
    {
        auto* copy = new TextVectorBox(this->size, this->listener, this->tag);
        copy->copyFrom(*this);
        copy->text = text;
        copy->textAlpha = textAlpha;
        return copy;
    }

protected:
    void drawText(Vgui::CDrawContext* context)
    {
        SkinVariant::Variant v = getVariantName();
        if (Vgui::CFontDesc* font = getFont(v))
            context->setFont(font);
        const IProperties* p = this->getCurrentProperties();
        Vgui::CColor colour = p != nullptr ? p->foregroundColor : Vgui::kTransparentCColor;
        if (colour != Vgui::kTransparentCColor)
            colour.alpha = textAlpha;
        adjustTextColor(colour);
        context->setFontColor(colour);
        std::string t = text;
        adjustText(t);
        Vgui::CRect rect = this->size;
        getTextRect(rect);
        const Vgui::CRect keptClip = context->getClipRect();
        if (clipsText())
        {
            Vgui::CRect clip = rect;
            const auto& m = context->getCurrentTransform();
            clip.offset(m.dx, m.dy);
            context->setClipRect(clip.bound(keptClip));
        }
        context->drawString(t, rect, getTextAlignment(v), true);
        drawOverText(context, rect);
        if (strikesThrough())
        {
            const double w = context->getStringWidth(t);
            context->setLineWidth(2);
            context->setDrawMode(Vgui::kAntiAliasing);
            context->setFrameColor(context->getFontColor());
            const double d = std::trunc((this->getWidth() - w) * 0.5) - 4;
            const double y = std::trunc((rect.top + rect.bottom) * 0.5);
            context->drawLine({rect.left + d, y}, {rect.right - d, y});
        }
        if (clipsText())
            context->setClipRect(keptClip);
    }

    std::string text;
    std::uint8_t textAlpha = 255;
};
} // namespace Tolvane
