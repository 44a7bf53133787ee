#pragma once

// An effect's owner for the tests that write files: it offers an export folder that writes into a
// temporary folder (removed with the owner) and counts what it was asked to write.

#include "dsp/core/J5ExportFolder.h"
#include "dsp/core/xvDSP.h"
#include "tests/support/TestTemp.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace V3Test::Effects
{
class FolderOwner : public Olvex::J5M::xvDSP_Parent, public Olvex::J5M::J5ExportFolder
{
public:
    FolderOwner()
    {
        std::string pattern = (V3Test::testTemp() / "v3-export-XXXXXX").string();
        folder = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~FolderOwner() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    FolderOwner(const FolderOwner&) = delete;
    FolderOwner& operator=(const FolderOwner&) = delete;

    const void* getData(std::int32_t key, std::int64_t* outSize) override
    {
        const bool offer = key == Olvex::J5M::J5ExportFolder::key && offering;
        if (outSize)
            *outSize = offer ? 8 : 0;
        return offer ? static_cast<Olvex::J5M::J5ExportFolder*>(this) : nullptr;
    }

    std::string path() const override { return folder; }
    /** A plain write: a missing subfolder fails. */
    bool writeFile(std::string_view name, std::string_view bytes, std::string& error) override
    {
        ++requests;
        std::ofstream out(std::filesystem::path(folder) / std::string(name), std::ios::binary);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        {
            error = "cannot write " + std::string(name);
            return false;
        }
        return true;
    }

    [[nodiscard]] std::size_t entries() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
            ++n;
        return n;
    }
    [[nodiscard]] std::string read(const std::string& name) const
    {
        std::ifstream in(std::filesystem::path(folder) / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string folder;
    bool offering = true; ///< false: the owner offers no export folder
    int requests = 0;     ///< writeFile calls
};
} // namespace V3Test::Effects
