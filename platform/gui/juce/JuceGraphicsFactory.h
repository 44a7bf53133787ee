#pragma once

#include "platform/gui/CBitmap.h"
#include "platform/gui/PlatformFactory.h"

#include <memory>
#include <string>

namespace Vgui
{
/** The raster backend on JUCE graphics: PNG decoding, ARGB images, drawing contexts over
    juce::Graphics and typefaces loaded from font bytes. Works headless: it needs JUCE's GUI
    initialisation (juce::ScopedJuceInitialiser_GUI) but no display, Desktop or window peer.
    Installed while an object lives. Main thread only. */
class JuceGraphicsFactory : public IPlatformFactory
{
public:
    JuceGraphicsFactory();
    ~JuceGraphicsFactory() override;
    JuceGraphicsFactory(const JuceGraphicsFactory&) = delete;
    JuceGraphicsFactory& operator=(const JuceGraphicsFactory&) = delete;

    std::shared_ptr<IPlatformBitmap> decodeImage(const void* bytes, std::size_t size) override;
    std::shared_ptr<IPlatformBitmap> createBitmap(int w, int h) override;
    std::unique_ptr<CDrawContext> createBitmapContext(CBitmap& bitmap) override;
    std::shared_ptr<IPlatformFont> createFont(const std::string& family, double sizePoints, std::int32_t style) override;
    bool registerTypeface(const std::string& family, const std::string& bytes) override;

private:
    struct Typefaces;
    std::unique_ptr<Typefaces> typefaces;
    IPlatformFactory* previous;
};

/** Writes the bitmap as a PNG file through the atomic-write helper: a temporary file beside it
    renamed over path once complete (a device is written in place). False (nothing replaced) on
    any failure. */
bool writePng(const CBitmap& bitmap, const std::string& path);

/** PNG bytes of the bitmap; empty on failure. */
[[nodiscard]] std::string encodePng(const CBitmap& bitmap);
} // namespace Vgui
