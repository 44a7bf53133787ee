// A module built on the kernel, as the plug-in bundle is, for the tests that load and unload
// one: each session asks for a process-wide singleton, then tears the singletons down as the
// close of the last plug-in instance does.
#include "kernel/Executionner.h"

namespace
{
struct SessionState
{
    int value = 7;
};
} // namespace

/** 7 when the session's singleton was made and every singleton is gone afterwards. */
extern "C" __attribute__((visibility("default"))) int kernelModuleSession()
{
    const int value = Tolvane::Executionner<SessionState>::instance()->value;
    Tolvane::IExecutionner::releaseAll();
    return value + static_cast<int>(Tolvane::IExecutionner::registeredCount());
}
