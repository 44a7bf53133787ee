#pragma once

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/PlatformFactory.h"
#include "ui/toolkit/OffscreenImages.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace Tolvane
{
/** A view drawn once into an off-screen bitmap and then only copied until its content changes
    (the owner drops the kept image, or asks for a redraw), optionally over a faded copy of the
    previous frame (the persistence image, at the persistence amount). Both images count against
    the process's total of off-screen images (OffscreenImages): a view whose image is past it is
    left blank, one whose persistence image is past it is drawn without its trail, and the view
    names that once (offscreenImageRefused). */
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
            CountedImage image = CountedImage::make(w, h);
            if (!image)
            {
                refuseImage(w, h, false);
                this->setDirty(false);
                return;
            }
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
            if (persistence && !persistence.sharePixelsOf(*image))
                refuseImage(w, h, true);
            kept = std::move(image);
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
    /** Takes image as the persistence image (none when it is past the total of off-screen images). */
    void setPersistence(Vgui::SharedPointer<Vgui::CBitmap> image, float amount)
    {
        const int w = image ? static_cast<int>(image->getWidth()) : 0;
        const int h = image ? static_cast<int>(image->getHeight()) : 0;
        const bool given = static_cast<bool>(image);
        persistence = CountedImage::of(std::move(image));
        persistenceAmount = amount;
        if (given && !persistence)
            refuseImage(w, h, true);
    }
    /** A new blank persistence image of the view's size at amount; none for 0, or past the total. */
    void makeBlankPersistence(float amount)
    {
        persistence.reset();
        persistenceAmount = amount;
        if (amount == 0.f)
            return;
        const Vgui::CRect r = this->getViewSize();
        const int w = std::max(1, static_cast<int>(r.getWidth()));
        const int h = std::max(1, static_cast<int>(r.getHeight()));
        persistence = CountedImage::make(w, h);
        if (!persistence)
            refuseImage(w, h, true);
    }

protected:
    /** Names a refused image, once for the view: on standard error by default (panel items
        also show it in the script's error box). */
    virtual void offscreenImageRefused(int w, int h, bool persistenceImage)
    {
        std::fprintf(stderr, "%s\n", OffscreenImages::refusalText("A buffered view", w, h, persistenceImage).c_str());
    }

    bool buffered = true;
    bool redrawRequested = false;
    CountedImage kept;
    CountedImage persistence;
    float persistenceAmount = 0.f;
    /** The image being drawn into, while the content draws (for filters over it); else null. */
    Vgui::CBitmap* renderTarget = nullptr;

private:
    void refuseImage(int w, int h, bool persistenceImage)
    {
        if (!std::exchange(refusalNamed, true))
            offscreenImageRefused(w, h, persistenceImage);
    }
    bool refusalNamed = false;
};
} // namespace Tolvane
