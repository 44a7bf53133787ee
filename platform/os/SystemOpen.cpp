#include "platform/os/SystemOpen.h"

#include <cerrno>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

namespace Tolvane::Platform
{
bool openWithSystem(const std::string& target)
{
    return openWithProgram("xdg-open", target);
}

bool openWithProgram(const std::string& program, const std::string& target)
{
    if (program.empty() || target.empty() || target.find('\0') != std::string::npos
        || program.find('\0') != std::string::npos)
        return false;
    std::string argument = target[0] == '-' ? "./" + target : target;
    std::string name = program;
    char* argv[] = {name.data(), argument.data(), nullptr};

    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    pid_t waited = 0;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace Tolvane::Platform
