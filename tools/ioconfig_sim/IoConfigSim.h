#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Znt
{
/** The ioconfig_sim tool as a library entry: opens the configuration panel in a headless editor
    frame against a fake host that answers from a host-answer file, runs the steps of a
    scenario file and prints every query with its selector and every 'znt5' text. args are the
    command-line arguments without the program name. Returns 0 on success, 2 on a usage error,
    1 on a malformed file or a step that cannot run (each with a message on err). */
int runIoConfigSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
} // namespace Znt
