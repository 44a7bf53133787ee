#pragma once

#include "platform/gui/PlatformFactory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace V3Test
{
/** An image backend for skin tests that needs no codec: bytes "FAKEIMG <w> <h>" decode to a
    transparent bitmap of that size, anything else fails. Installed while it lives. */
class FakeImageFactory : public Vgui::MemoryPlatformFactory
{
public:
    FakeImageFactory() : previous(Vgui::setPlatformFactory(this)) {}
    ~FakeImageFactory() override { Vgui::setPlatformFactory(previous); }

    std::shared_ptr<Vgui::IPlatformBitmap> decodeImage(const void* bytes, std::size_t size) override
    {
        ++decodes;
        const std::string text(static_cast<const char*>(bytes), size);
        std::istringstream in(text);
        std::string magic;
        int w = 0, h = 0;
        if (!(in >> magic >> w >> h) || magic != "FAKEIMG" || w <= 0 || h <= 0 || w > 4096 || h > 4096)
            return nullptr;
        return createBitmap(w, h);
    }
    int decodes = 0;

private:
    Vgui::IPlatformFactory* previous;
};

/** A fresh folder under the test temporary folder, removed at the end. */
class TempFolder
{
public:
    explicit TempFolder(const std::string& name)
    {
        const char* base = std::getenv("V3_TEST_TMP");
        path = std::filesystem::path(base != nullptr ? base : "/tmp") / ("ui-toolkit-" + name);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    /** Writes text to a file below the folder, making its parents. */
    std::string write(const std::string& relative, const std::string& text) const
    {
        const auto p = path / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    [[nodiscard]] std::string str() const { return path.string(); }

    std::filesystem::path path;
};
} // namespace V3Test
