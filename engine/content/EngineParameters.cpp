#include "engine/content/EngineParameters.h"

#include "engine/content/FileSystem.h"
#include "kernel/AlertBoxes.h"
#include "kernel/JsonObject.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace Znt
{
namespace
{
void alert(const std::string& message)
{
    Tolvane::showAlert("Zintra Engine", message, 2, false);
}
} // namespace

EngineParameters::EngineParameters(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec))
    {
        alert("File " + path + " is missing");
        return;
    }
    std::unique_ptr<FileSystem> fileSystem(FileSystem::openPath(path));
    if (fileSystem == nullptr && path.back() != '/')
        fileSystem.reset(FileSystem::openPath(path + "/"));
    if (fileSystem == nullptr)
    {
        alert(path + ": empty or missing");
        return;
    }
    const std::string text = fileSystem->readWholeFile(std::string(kFileName), true);
    const std::string where = std::string(kFileName) + " in " + path;
    if (text.empty())
    {
        alert(where + ": empty or missing");
        return;
    }
    picojson::value file;
    if (const std::string error = Tolvane::JsonText::parse(text, file); !error.empty())
    {
        alert(where + ": " + error);
        return;
    }
    readParameters(file);
}
} // namespace Znt
