#include "kernel/Executionner.h"

#include <vector>

namespace Tolvane
{
namespace
{
// Constant-initialised, so holders may register during static initialisation of other units.
// The list is made by the first registration and freed when a teardown leaves it empty: a
// module built on the kernel that is unloaded after its last instance closed leaves nothing
// behind, and loaded again it starts a new list. Holders still registered at process exit are
// neither destroyed nor their objects deleted (they may depend on state that static
// destructors already freed), so the list is never freed by a static destructor.
std::vector<IExecutionner*>* holders = nullptr;

std::vector<IExecutionner*>& registry()
{
    if (holders == nullptr)
        holders = new std::vector<IExecutionner*>();
    return *holders;
}
} // namespace

void IExecutionner::add(IExecutionner* holder)
{
    if (holder != nullptr)
        registry().push_back(holder);
}

void IExecutionner::releaseAll(std::nullptr_t)
{
    if (holders == nullptr)
        return;
    // Indices, not iterators: a destructor may register a new singleton and grow the vector.
    const std::size_t visited = holders->size();
    for (std::size_t i = visited; i-- > 0;)
    {
        IExecutionner* holder = (*holders)[i];
        (*holders)[i] = nullptr;
        delete holder;
    }
    // Holders registered during the walk stand after the visited ones; keep them, in order.
    holders->erase(holders->begin(), holders->begin() + static_cast<std::ptrdiff_t>(visited));
    if (holders->empty())
    {
        delete holders;
        holders = nullptr;
    }
}

std::size_t IExecutionner::registeredCount() noexcept { return holders != nullptr ? holders->size() : 0; }

IExecutionner* IExecutionner::registeredAt(std::size_t index) noexcept
{
    return holders != nullptr && index < holders->size() ? (*holders)[index] : nullptr;
}
} // namespace Tolvane
