#include "kernel/Executionner.h"

#include <vector>

namespace Tolvane
{
namespace
{
// Built on first use, so holders may register during static initialisation of other units,
// and never destroyed: holders still registered at process exit are neither destroyed nor
// their objects deleted (they may depend on state that static destructors already freed).
std::vector<IExecutionner*>& registry()
{
    static auto* holders = new std::vector<IExecutionner*>();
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
    auto& holders = registry();
    // Indices, not iterators: a destructor may register a new singleton and grow the vector.
    const std::size_t visited = holders.size();
    for (std::size_t i = visited; i-- > 0;)
    {
        IExecutionner* holder = holders[i];
        holders[i] = nullptr;
        delete holder;
    }
    // Holders registered during the walk stand after the visited ones; keep them, in order.
    holders.erase(holders.begin(), holders.begin() + static_cast<std::ptrdiff_t>(visited));
    if (holders.empty())
        std::vector<IExecutionner*>().swap(holders);
}

std::size_t IExecutionner::registeredCount() noexcept { return registry().size(); }

IExecutionner* IExecutionner::registeredAt(std::size_t index) noexcept
{
    auto& holders = registry();
    return index < holders.size() ? holders[index] : nullptr;
}
} // namespace Tolvane
