#include "ui/toolkit/FileSelector.h"

#include "platform/gui/CFrame.h"
#include "platform/gui/CNewFileSelector.h"
#include "platform/os/Alerts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace Tolvane
{
namespace
{
template <std::size_t N>
void copyField(std::array<char, N>& field, const std::string& text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field.data(), text.data(), n);
    field[n] = '\0';
}

bool equalNoCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

FileSelector::FileType::FileType(const std::string& extension, const std::string& description)
{
    const std::string bare = extension.empty() ? extension : extension.substr(1);
    copyField(name, description);
    copyField(macType, extension);
    copyField(dosType, bare);
    copyField(unixType, bare);
    copyField(mimeType1, bare);
    copyField(mimeType2, bare);
}

FileSelector::FileSelector(Vgui::CFrame* f, int m, std::vector<const FileType*> types, bool multiple)
    : fileTypes(std::move(types)), allowMultiple(multiple), frame(f), mode(m)
{
    releaseMouse();
}

FileSelector::FileSelector(Vgui::CFrame* f, int m, const std::string& extension, const std::string& description, bool multiple)
    : allowMultiple(multiple), frame(f), mode(m)
{
    releaseMouse();
    addFileType(extension, description);
}

FileSelector::~FileSelector() = default;

void FileSelector::releaseMouse()
{
    // No view may keep tracking the mouse behind the modal dialog.
    if (frame == nullptr)
        return;
    const Vgui::CButtonState b = frame->getCurrentMouseButtons();
    if (b & (Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5))
        frame->platformOnMouseUp(frame->getCurrentMouseLocation(), b);
}

void FileSelector::addFileType(const std::string& extension, const std::string& description)
{
    ownTypes.push_back(std::make_unique<FileType>(extension, description));
    fileTypes.push_back(ownTypes.back().get());
}

bool FileSelector::hasKnownExtension(const std::string& path) const
{
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = path.substr(dot + 1);
    return std::any_of(fileTypes.begin(), fileTypes.end(), [&](const FileType* t) { return t != nullptr && equalNoCase(ext, t->dosType.data()); });
}

bool FileSelector::run(const std::string& title, const std::string& initialPath)
{
    result.clear();
    if (frame == nullptr)
        return false;
    const auto style = static_cast<Vgui::CNewFileSelector::Style>(std::clamp(mode, 0, 2));
    std::vector<std::string> chosen;
    bool ran = false;
    for (int attempt = 0; attempt < maxAttempts && !ran; ++attempt)
    {
        Vgui::CNewFileSelector selector(frame, style);
        try
        {
            selector.setAllowMultiFileSelection(allowMultiple);
            bool first = true;
            for (const FileType* t : fileTypes)
            {
                if (t == nullptr)
                    continue;
                const Vgui::CNewFileSelector::Extension e{t->name.data(), t->dosType.data()};
                if (first)
                    selector.setDefaultExtension(e);
                else
                    selector.addFileExtension(e);
                first = false;
            }
            if (!initialPath.empty())
            {
                const std::filesystem::path p(initialPath);
                if (p.has_filename())
                {
                    selector.setInitialDirectory(p.parent_path().string());
                    selector.setDefaultSaveName(p.filename().string());
                }
                else
                    selector.setInitialDirectory(initialPath);
            }
            selector.setTitle(title);
            selector.runModal();
            for (std::size_t i = 0; i < selector.getNumSelectedFiles(); ++i)
                chosen.push_back(selector.getSelectedFile(i));
            ran = true;
        }
        catch (...) // any failure of the platform dialog: offer a retry
        {
            chosen.clear();
            const int answer = Platform::showAlert({errorTitle, errorMessage, Platform::AlertLevel::caution, {"OK", "Cancel"}});
            if (answer != Platform::kAlertDefaultButton)
                return false;
        }
    }
    if (!ran)
        return false;
    for (std::string& entry : chosen)
    {
        if (mode == kFolder || hasKnownExtension(entry))
            result.push_back(std::move(entry));
        else if (mode == kSave && !fileTypes.empty() && fileTypes.front() != nullptr && fileTypes.front()->unixType[0] != '\0')
            result.push_back(entry + "." + fileTypes.front()->unixType.data());
    }
    return !chosen.empty();
}
} // namespace Tolvane
