#pragma once

#include "platform/gui/CBitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tolvane
{
/** The pixel bytes that buffered views hold in off-screen images (kept pictures, persistence
    images and a blur's working copies), counted for the whole process, every instance's editor
    together, against one total: an image past it is not made. A panel script could otherwise
    make canvases of up to 8192 x 8192 (256 MiB each, twice with persistence) without end.
    Main thread only. */
class OffscreenImages
{
public:
    /** 1 GiB: the largest view with its persistence image, twice over. */
    static constexpr std::uint64_t kDefaultBudget = std::uint64_t{1} << 30;
    /** Takes effect with the next image (tests set a small one). */
    static void setBudget(std::uint64_t bytes) noexcept { budget = bytes; }
    [[nodiscard]] static std::uint64_t getBudget() noexcept { return budget; }
    /** Bytes counted now. */
    [[nodiscard]] static std::uint64_t heldBytes() noexcept { return held; }
    /** Pixel bytes of a w x h image (each side at least 1). */
    [[nodiscard]] static std::uint64_t bytesOf(int w, int h) noexcept;
    /** The text naming a refused image: what (for example `Canvas "meter"`), its size, the
        total, and how the view is drawn without it. */
    [[nodiscard]] static std::string refusalText(const std::string& what, int w, int h, bool persistenceImage);
    /** True for the first refusal since an image last fitted: that one shows a box, the others
        only go to standard error (a script that makes a hundred canvases past the total). */
    [[nodiscard]] static bool takeRefusalBox() noexcept;

    /** Bytes counted against the total while it lives; empty (false) when they did not fit. */
    class Reservation
    {
    public:
        Reservation() = default;
        explicit Reservation(std::uint64_t bytes) noexcept;
        ~Reservation() { release(); }
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

        explicit operator bool() const noexcept { return bytes != 0; }
        [[nodiscard]] std::uint64_t size() const noexcept { return bytes; }
        void release() noexcept;

    private:
        std::uint64_t bytes = 0;
    };

private:
    inline static std::uint64_t budget = kDefaultBudget;
    inline static std::uint64_t held = 0;
    inline static bool refusalBoxShown = false;
};

/** An off-screen image whose pixels count against OffscreenImages while it holds them. */
class CountedImage
{
public:
    CountedImage() = default;
    /** A blank w x h image (each side at least 1); empty when it does not fit the total or
        cannot be allocated. */
    [[nodiscard]] static CountedImage make(int w, int h) noexcept;
    /** image, counted at its size; empty (image let go) when it does not fit. */
    [[nodiscard]] static CountedImage of(Vgui::SharedPointer<Vgui::CBitmap> image) noexcept;

    /** Takes other's pixels (a persistence image following the frame just drawn), counted at
        their size; false, and empty, when they do not fit. */
    bool sharePixelsOf(const Vgui::CBitmap& other) noexcept;
    void reset() noexcept;

    explicit operator bool() const noexcept { return static_cast<bool>(image); }
    [[nodiscard]] Vgui::CBitmap* get() const noexcept { return image.get(); }
    Vgui::CBitmap* operator->() const noexcept { return image.get(); }
    Vgui::CBitmap& operator*() const noexcept { return *image; }

private:
    Vgui::SharedPointer<Vgui::CBitmap> image;
    OffscreenImages::Reservation reservation;
};
} // namespace Tolvane
