#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Vgui
{
class CFrame;
}

namespace Znt
{
/** A fake host that answers the configuration panel's queries from a host-answer file, with a
    headless editor frame holding the popup button, in which the panel opens. Main thread; one
    at a time (the host callback reaches the live one). */
class IoConfigSimulation
{
public:
    IoConfigSimulation();
    ~IoConfigSimulation();
    IoConfigSimulation(const IoConfigSimulation&) = delete;
    IoConfigSimulation& operator=(const IoConfigSimulation&) = delete;

    /** Reads a host-answer file (see the tool's help); an error message, empty on success. */
    std::string loadAnswers(const std::string& path);
    /** Where every query and 'znt5' text is printed; none by default. */
    void setLog(std::ostream* out);
    /** Builds the frame and, for a host that answers "isZntHost", the popup button in it. */
    void openFrame(int width, int height);
    /** Runs one scenario step ("open", "midi 1" ...); an error message, empty on success. */
    std::string run(const std::vector<std::string>& words);
    [[nodiscard]] Vgui::CFrame* getFrame() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** The ioconfig_sim tool as a library entry: opens the configuration panel in a headless editor
    frame against a fake host that answers from a host-answer file, runs the steps of a
    scenario file and prints every query with its selector and every 'znt5' text. args are the
    command-line arguments without the program name. Returns 0 on success, 2 on a usage error,
    1 on a malformed file or a step that cannot run (each with a message on err). */
int runIoConfigSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
} // namespace Znt
