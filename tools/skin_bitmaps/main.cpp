// skin_bitmaps: writes the default skin's PNG bitmaps (a knob filmstrip, a two-frame button, a
// five-frame strip of plain colours and a two-frame close button)
// into a folder, at scale 1 and, under "2x/", at scale 2. The results are committed in
// content/ui/; run it again after changing the drawing here:
//   skin_bitmaps content/ui
#include "platform/base/AtomicFile.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace
{
constexpr const char* usage = "Usage: skin_bitmaps <folder>\n"
                              "Writes knob.png, button.png, strip.png, closebutton.png and their 2x/ forms into <folder>.\n";

struct Image
{
    int w, h;
    std::vector<std::uint8_t> rgba;
    Image(int width, int height) : w(width), h(height), rgba(static_cast<std::size_t>(width * height * 4), 0) {}
    void blend(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, double a)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0)
            return;
        a = std::min(1.0, a);
        std::uint8_t* p = &rgba[static_cast<std::size_t>((y * w + x) * 4)];
        const double da = p[3] / 255.0, oa = a + da * (1 - a);
        const auto mix = [&](std::uint8_t s, std::uint8_t d) {
            return static_cast<std::uint8_t>(std::lround(oa == 0 ? 0 : (s * a + d * da * (1 - a)) / oa));
        };
        p[0] = mix(r, p[0]);
        p[1] = mix(g, p[1]);
        p[2] = mix(b, p[2]);
        p[3] = static_cast<std::uint8_t>(std::lround(oa * 255));
    }
};

void put32(std::string& s, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>(v >> shift);
}

void chunk(std::string& png, const char* type, const std::string& body)
{
    put32(png, static_cast<std::uint32_t>(body.size()));
    const std::string tb = std::string(type, 4) + body;
    png += tb;
    put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(tb.data()), static_cast<uInt>(tb.size()))));
}

/** Encodes img as a PNG and writes it through the kernel's atomic writer. False with error set. */
bool writePng(const Image& img, const std::filesystem::path& path, std::string& error)
{
    std::string raw;
    for (int y = 0; y < img.h; ++y)
    {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&img.rgba[static_cast<std::size_t>(y * img.w * 4)]), static_cast<std::size_t>(img.w * 4));
    }
    uLongf n = compressBound(raw.size());
    std::string z(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9) != Z_OK)
    {
        error = "cannot compress " + path.string();
        return false;
    }
    z.resize(n);
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    put32(ihdr, static_cast<std::uint32_t>(img.w));
    put32(ihdr, static_cast<std::uint32_t>(img.h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
    {
        error = "cannot create the folder \"" + path.parent_path().string() + "\": " + ec.message();
        return false;
    }
    return Tolvane::writeFileAtomically(path.string(), png, &error);
}

// A knob: a disc with a pointer, one frame per position from 7 o'clock to 5 o'clock.
Image knob(int size, int frames)
{
    Image img(size, size * frames);
    const double r = size * 0.42, c = size / 2.0;
    for (int f = 0; f < frames; ++f)
    {
        const double angle = (-135 + 270.0 * f / (frames - 1)) * 3.14159265358979 / 180;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const double dx = x + 0.5 - c, dy = y + 0.5 - c, d = std::hypot(dx, dy);
                img.blend(x, y + f * size, 60, 64, 72, r + 0.5 - d);
                // The pointer: a line from the centre towards the angle.
                const double px = std::sin(angle), py = -std::cos(angle);
                const double along = dx * px + dy * py, across = std::abs(dx * py - dy * px);
                if (along > r * 0.2 && along < r * 0.95)
                    img.blend(x, y + f * size, 240, 180, 60, size * 0.05 + 0.5 - across);
            }
    }
    return img;
}

// A button: a rounded rectangle, frame 0 up (grey) and frame 1 down (accent).
Image button(int w, int h)
{
    Image img(w, h * 2);
    const double radius = h * 0.3;
    for (int frame = 0; frame < 2; ++frame)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const double qx = std::max(0.0, std::abs(x + 0.5 - w / 2.0) - (w / 2.0 - radius));
                const double qy = std::max(0.0, std::abs(y + 0.5 - h / 2.0) - (h / 2.0 - radius));
                const double a = radius + 0.5 - std::hypot(qx, qy);
                if (frame == 0)
                    img.blend(x, y, 90, 94, 104, a);
                else
                    img.blend(x, y + h, 240, 180, 60, a);
            }
    return img;
}
// A close button: a cross on a disc, frame 0 up (grey disc) and frame 1 down (accent disc).
Image closeButton(int side)
{
    Image img(side, side * 2);
    const double c = side / 2.0, r = side * 0.45, arm = side * 0.25, half = side * 0.06;
    for (int frame = 0; frame < 2; ++frame)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const double dx = x + 0.5 - c, dy = y + 0.5 - c;
                if (frame == 0)
                    img.blend(x, y, 90, 94, 104, r + 0.5 - std::hypot(dx, dy));
                else
                    img.blend(x, y + side, 240, 180, 60, r + 0.5 - std::hypot(dx, dy));
                // Two diagonal bars of the cross, each ending at arm from the centre.
                const double u = (dx + dy) / std::sqrt(2.0), v = (dx - dy) / std::sqrt(2.0);
                const double bar = std::max(half + 0.5 - std::abs(u) - std::max(0.0, std::abs(v) - arm),
                                            half + 0.5 - std::abs(v) - std::max(0.0, std::abs(u) - arm));
                img.blend(x, y + frame * side, 235, 236, 240, std::min(bar, 1.0));
            }
    return img;
}

// A strip: five frames of one plain colour each (red, green, blue, yellow, cyan), so a
// rendered frame is told by its colour.
Image strip(int side)
{
    static constexpr std::uint8_t colours[5][3] = {{220, 40, 40}, {40, 200, 60}, {50, 90, 230}, {235, 210, 40}, {40, 210, 220}};
    Image img(side, side * 5);
    for (int f = 0; f < 5; ++f)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                img.blend(x, y + f * side, colours[f][0], colours[f][1], colours[f][2], 1.0);
    return img;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")
    {
        (argc == 2 ? std::cout : std::cerr) << usage;
        return argc == 2 ? 0 : 2;
    }
    const std::filesystem::path folder(argv[1]);
    const auto write = [](const Image& image, const std::filesystem::path& path) {
        std::string error;
        if (writePng(image, path, error))
            return true;
        std::cerr << "skin_bitmaps: " << error << "\n";
        return false;
    };
    for (int scale : {1, 2})
    {
        const std::filesystem::path dir = scale == 1 ? folder : folder / "2x";
        // The first failure ends the run: the next files would fail for the same reason.
        if (!write(knob(32 * scale, 16), dir / "knob.png") || !write(button(64 * scale, 24 * scale), dir / "button.png") ||
            !write(strip(24 * scale), dir / "strip.png") || !write(closeButton(20 * scale), dir / "closebutton.png"))
            return 1;
    }
    return 0;
}
