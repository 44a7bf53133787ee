#include "platform/gui/juce/DialogProgramFileSelector.h"

#include <juce_core/juce_core.h>

namespace Vgui
{
DialogProgramFileSelector::DialogProgramFileSelector(std::string p) : program(std::move(p))
{
    previous = CNewFileSelector::setBackend(
        [this](const CNewFileSelector& selector, std::vector<std::string>& chosen) { return run(selector, chosen); });
}

DialogProgramFileSelector::~DialogProgramFileSelector()
{
    CNewFileSelector::setBackend(std::move(previous));
}

std::vector<std::string> DialogProgramFileSelector::argumentsFor(const CNewFileSelector& s) const
{
    std::vector<std::string> args{program, "--file-selection"};
    if (!s.getTitle().empty())
        args.push_back("--title=" + s.getTitle());
    if (s.getStyle() == CNewFileSelector::kSelectSaveFile)
        args.insert(args.end(), {"--save", "--confirm-overwrite"});
    if (s.getStyle() == CNewFileSelector::kSelectDirectory)
        args.push_back("--directory");
    if (s.isMultiFileSelection() && s.getStyle() == CNewFileSelector::kSelectFile)
        args.insert(args.end(), {"--multiple", "--separator=|"});
    std::string start = s.getInitialDirectory();
    if (!start.empty() && start.back() != '/')
        start += '/';
    if (s.getStyle() == CNewFileSelector::kSelectSaveFile && !s.getDefaultSaveName().empty())
        start += s.getDefaultSaveName();
    if (!start.empty())
        args.push_back("--filename=" + start);
    for (const auto& e : s.getExtensions())
        args.push_back("--file-filter=" + e.description + " | *." + e.extension);
    return args;
}

bool DialogProgramFileSelector::run(const CNewFileSelector& selector, std::vector<std::string>& chosen) const
{
    juce::StringArray args;
    for (const auto& a : argumentsFor(selector))
        args.add(juce::String::fromUTF8(a.c_str()));
    juce::ChildProcess process;
    if (!process.start(args, juce::ChildProcess::wantStdOut))
        return false;
    const juce::String output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60 * 60 * 1000);
    if (process.getExitCode() != 0)
        return false;
    juce::StringArray lines;
    lines.addTokens(output.trimEnd(), selector.isMultiFileSelection() ? "|\n" : "\n", "");
    lines.removeEmptyStrings();
    for (const auto& l : lines)
    {
        std::string path = l.toStdString();
        // A save name without the default extension gets it.
        const auto& ext = selector.getDefaultExtension().extension;
        if (selector.getStyle() == CNewFileSelector::kSelectSaveFile && !ext.empty()
            && (path.size() <= ext.size() + 1 || path.compare(path.size() - ext.size() - 1, ext.size() + 1, "." + ext) != 0))
            path += "." + ext;
        chosen.push_back(path);
    }
    return !chosen.empty();
}
} // namespace Vgui
