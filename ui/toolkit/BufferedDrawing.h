#pragma once

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/PlatformFactory.h"

namespace Tolvane
{
/** A view drawn once into an off-screen bitmap and then only copied until its content changes
    (the owner drops the kept image, or asks for a redraw), optionally over a faded copy of the
    previous frame (the persistence image, at the persistence amount). */
template <typename Base>
class BufferedDrawing : public Base
{
public:
    using Base::Base;

    void draw(Vgui::CDrawContext* context) override
    {
        if (!buffered)
        {
            Base::draw(context);
            return;
        }
        if (redrawRequested)
        {
            kept = {};
            redrawRequested = false;
        }
        if (!kept)
        {
            const Vgui::CRect whole = this->getViewSize();
            const int w = std::max(1, static_cast<int>(whole.getWidth()));
            const int h = std::max(1, static_cast<int>(whole.getHeight()));
            auto image = Vgui::owned(new Vgui::CBitmap(w, h));
            auto offscreen = Vgui::getPlatformFactory().createBitmapContext(*image);
            if (!offscreen)
            {
                this->setDirty(false);
                return;
            }
            this->size.moveTo(0, 0);
            renderTarget = image.get();
            drawPersistence(offscreen.get());
            drawContent(offscreen.get());
            renderTarget = nullptr;
            this->size = whole;
            offscreen.reset(); // ends drawing: the pixels are in image
            if (persistence)
                persistence->setPlatformBitmap(image->sharedPlatformBitmap());
            kept = image;
        }
        context->drawBitmap(*kept, this->getViewSize(), {0, 0}, 1.f);
        this->setDirty(false);
    }

    /** Draws the content (the base's drawing by default). */
    virtual void drawContent(Vgui::CDrawContext* context) { Base::draw(context); }
    /** Draws the persistence image over the view at the persistence amount, when there is one. */
    virtual void drawPersistence(Vgui::CDrawContext* context)
    {
        if (persistence)
            context->drawBitmap(*persistence, this->getViewSize(), {0, 0}, persistenceAmount);
    }

    void setBuffered(bool b) { buffered = b; kept = {}; }
    [[nodiscard]] bool isBuffered() const noexcept { return buffered; }
    void requestRedraw() { redrawRequested = true; this->invalid(); }
    /** Drops the kept image: the content is drawn again on the next draw. */
    void dropKeptImage() { kept = {}; this->invalid(); }
    [[nodiscard]] Vgui::CBitmap* getKeptImage() const noexcept { return kept.get(); }
    void setPersistence(Vgui::SharedPointer<Vgui::CBitmap> image, float amount)
    {
        persistence = std::move(image);
        persistenceAmount = amount;
    }

protected:
    bool buffered = true;
    bool redrawRequested = false;
    Vgui::SharedPointer<Vgui::CBitmap> kept;
    Vgui::SharedPointer<Vgui::CBitmap> persistence;
    float persistenceAmount = 0.f;
    /** The image being drawn into, while the content draws (for filters over it); else null. */
    Vgui::CBitmap* renderTarget = nullptr;
};
} // namespace Tolvane
