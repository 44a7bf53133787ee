#include "tests/support/SingletonReset.h"

#include "kernel/Executionner.h"

namespace V3Test
{
void releaseAllSingletons()
{
    // A teardown keeps the singletons created during it for the next one; a few rounds empty
    // the registry unless destructors keep creating each other forever.
    for (int round = 0; round < 16 && Tolvane::IExecutionner::registeredCount() > 0; ++round)
        Tolvane::IExecutionner::releaseAll();
}
} // namespace V3Test
