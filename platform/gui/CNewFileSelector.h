#pragma once

#include "platform/gui/CBaseObject.h"

#include <functional>
#include <string>
#include <vector>

namespace Vgui
{
class CFrame;

/** A file dialog: open, save or choose a folder, with extension filters, a default extension,
    a start folder, a title and multiple selection. runModal is synchronous: it returns when the
    user has answered (true when something was chosen). */
class CNewFileSelector : public CBaseObject
{
public:
    enum Style : std::int32_t
    {
        kSelectFile = 0,
        kSelectSaveFile = 1,
        kSelectDirectory = 2,
    };
    struct Extension
    {
        std::string description; ///< "Presets"
        std::string extension;   ///< "zntp", without the dot
    };

    explicit CNewFileSelector(CFrame* frame, Style style = kSelectFile) : frame(frame), style(style) {}

    void setTitle(std::string t) { title = std::move(t); }
    void setInitialDirectory(std::string d) { initialDirectory = std::move(d); }
    void setDefaultSaveName(std::string n) { defaultSaveName = std::move(n); }
    void setDefaultExtension(const Extension& e) { defaultExtension = e; addFileExtension(e); }
    void addFileExtension(const Extension& e) { extensions.push_back(e); }
    void setAllowMultiFileSelection(bool m) { multiple = m; }

    [[nodiscard]] Style getStyle() const noexcept { return style; }
    [[nodiscard]] const std::string& getTitle() const noexcept { return title; }
    [[nodiscard]] const std::string& getInitialDirectory() const noexcept { return initialDirectory; }
    [[nodiscard]] const std::string& getDefaultSaveName() const noexcept { return defaultSaveName; }
    [[nodiscard]] const Extension& getDefaultExtension() const noexcept { return defaultExtension; }
    [[nodiscard]] const std::vector<Extension>& getExtensions() const noexcept { return extensions; }
    [[nodiscard]] bool isMultiFileSelection() const noexcept { return multiple; }

    /** Shows the dialog and waits for the answer (a modal session meanwhile). */
    bool runModal();
    [[nodiscard]] std::size_t getNumSelectedFiles() const noexcept { return selected.size(); }
    [[nodiscard]] std::string getSelectedFile(std::size_t index) const { return index < selected.size() ? selected[index] : std::string(); }

    /** The backend: fills the chosen paths; false when cancelled. */
    using Backend = std::function<bool(const CNewFileSelector& selector, std::vector<std::string>& chosen)>;
    /** Installs a backend (empty: headless, every dialog is cancelled); returns the previous one. */
    static Backend setBackend(Backend backend);

private:
    CFrame* frame;
    Style style;
    std::string title, initialDirectory, defaultSaveName;
    Extension defaultExtension;
    std::vector<Extension> extensions;
    bool multiple = false;
    std::vector<std::string> selected;
};

/** A file dialog backend for tests and tools: every dialog is answered with the next queued
    list of paths (none queued, or an empty list: cancelled); failNext makes dialogs fail as a
    broken platform dialog does (an exception). What each dialog showed is recorded. Installed
    while it lives. */
class ScriptedFileSelector
{
public:
    struct Shown
    {
        CNewFileSelector::Style style = CNewFileSelector::kSelectFile;
        std::string title, initialDirectory, defaultSaveName;
        std::vector<CNewFileSelector::Extension> extensions;
        bool multiple = false;
    };
    ScriptedFileSelector();
    ~ScriptedFileSelector();
    ScriptedFileSelector(const ScriptedFileSelector&) = delete;
    ScriptedFileSelector& operator=(const ScriptedFileSelector&) = delete;

    void queue(std::vector<std::string> paths) { answers.push_back(std::move(paths)); }
    /** The next n dialogs fail to open. */
    void failNext(int n) { failures = n; }
    /** Every dialog run (failed ones included), oldest first. */
    [[nodiscard]] const std::vector<Shown>& shown() const noexcept { return runs; }

private:
    std::vector<std::vector<std::string>> answers;
    std::vector<Shown> runs;
    int failures = 0;
    CNewFileSelector::Backend previous;
};
} // namespace Vgui
