#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Vgui
{
class CFrame;
}

namespace Tolvane
{
/** The open, save and folder dialogs with a list of file types, a title and a start path. */
class FileSelector
{
public:
    enum Mode : int
    {
        kOpen = 0,
        kSave = 1,
        kFolder = 2,
    };

    /** A file type in the fixed-size fields of the plug-in interface's file type record; each
        is NUL-terminated and cut to fit. */
    struct FileType
    {
        std::array<char, 128> name{};
        std::array<char, 8> macType{};
        std::array<char, 8> dosType{};
        std::array<char, 8> unixType{};
        std::array<char, 128> mimeType1{};
        std::array<char, 128> mimeType2{};
        /** name = description; mac type = extension as given; the others = the extension
            without its first character (".wav" gives "wav"). */
        FileType(const std::string& extension, const std::string& description);
    };

    /** Alert title and text when the dialog fails to open; kept as they are. */
    static constexpr const char* errorTitle = "Error opening file selector";
    static constexpr const char* errorMessage = "An error occured while opening a file selector. Retry ?";
    /** Attempts before giving up when "OK" keeps being answered (a host without a modal loop
        answers the default button at once, which would otherwise retry for ever). */
    static constexpr int maxAttempts = 3;

    /** types are the caller's (not owned). */
    FileSelector(Vgui::CFrame* frame, int mode, std::vector<const FileType*> types, bool allowMultiple);
    /** One file type made from extension and description. */
    FileSelector(Vgui::CFrame* frame, int mode, const std::string& extension, const std::string& description, bool allowMultiple);
    virtual ~FileSelector();
    FileSelector(const FileSelector&) = delete;
    FileSelector& operator=(const FileSelector&) = delete;

    void addFileType(const std::string& extension, const std::string& description);
    /** Shows the dialog; true when the user chose at least one entry (the kept ones are in
        getResult, possibly none). */
    bool run(const std::string& title, const std::string& initialPath);
    /** True when the text after the last "." equals, ignoring case, one type's dos type. */
    [[nodiscard]] bool hasKnownExtension(const std::string& path) const;
    [[nodiscard]] const std::vector<std::string>& getResult() const noexcept { return result; }

private:
    void releaseMouse();

    std::vector<const FileType*> fileTypes;
    std::vector<std::unique_ptr<FileType>> ownTypes;
    bool allowMultiple;
    Vgui::CFrame* frame;
    int mode;
    std::vector<std::string> result;
};
} // namespace Tolvane
