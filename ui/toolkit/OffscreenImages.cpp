#include "ui/toolkit/OffscreenImages.h"

#include <algorithm>
#include <utility>

namespace Tolvane
{
std::uint64_t OffscreenImages::bytesOf(int w, int h) noexcept
{
    return static_cast<std::uint64_t>(std::max(1, w)) * static_cast<std::uint64_t>(std::max(1, h)) * 4;
}

std::string OffscreenImages::refusalText(const std::string& what, int w, int h, bool persistenceImage)
{
    return what + ": its " + (persistenceImage ? "persistence" : "off-screen") + " image of " +
           std::to_string(std::max(1, w)) + " x " + std::to_string(std::max(1, h)) +
           " is not made (the editor's off-screen images would hold more than " + std::to_string(budget >> 20) +
           " MiB); it is " + (persistenceImage ? "drawn without its trail" : "left blank");
}

bool OffscreenImages::takeRefusalBox() noexcept { return !std::exchange(refusalBoxShown, true); }

OffscreenImages::Reservation::Reservation(std::uint64_t size) noexcept
{
    if (size == 0 || size > budget || held > budget - size)
        return;
    held += size;
    bytes = size;
    refusalBoxShown = false;
}

OffscreenImages::Reservation::Reservation(Reservation&& other) noexcept : bytes(std::exchange(other.bytes, 0)) {}

OffscreenImages::Reservation& OffscreenImages::Reservation::operator=(Reservation&& other) noexcept
{
    if (this != &other)
    {
        release();
        bytes = std::exchange(other.bytes, 0);
    }
    return *this;
}

void OffscreenImages::Reservation::release() noexcept
{
    held -= std::min(held, std::exchange(bytes, 0));
}

CountedImage CountedImage::make(int w, int h) noexcept
{
    CountedImage made;
    made.reservation = OffscreenImages::Reservation(OffscreenImages::bytesOf(w, h));
    if (!made.reservation)
        return {};
    try
    {
        made.image = Vgui::owned(new Vgui::CBitmap(std::max(1, w), std::max(1, h)));
    }
    catch (...)
    {
        return {}; // the system had not the memory: as if past the total
    }
    if (made.image->getPlatformBitmap() == nullptr)
        return {};
    return made;
}

CountedImage CountedImage::of(Vgui::SharedPointer<Vgui::CBitmap> image) noexcept
{
    CountedImage held;
    if (!image)
        return held;
    held.reservation = OffscreenImages::Reservation(OffscreenImages::bytesOf(static_cast<int>(image->getWidth()),
                                                                             static_cast<int>(image->getHeight())));
    if (held.reservation)
        held.image = std::move(image);
    return held;
}

bool CountedImage::sharePixelsOf(const Vgui::CBitmap& other) noexcept
{
    if (!image)
        return false;
    // The old pixels go first: they are no longer held once the new ones are taken.
    reservation.release();
    reservation = OffscreenImages::Reservation(OffscreenImages::bytesOf(static_cast<int>(other.getWidth()),
                                                                        static_cast<int>(other.getHeight())));
    if (!reservation)
    {
        image.reset();
        return false;
    }
    image->setPlatformBitmap(other.sharedPlatformBitmap());
    return true;
}

void CountedImage::reset() noexcept
{
    image.reset();
    reservation.release();
}
} // namespace Tolvane
