#include "kernel/UndoManager.h"

#include <iterator>

namespace Tolvane
{
UndoManager::Action::Action(std::function<void()> r, std::function<void()> u, std::function<void()> a)
    : redoFunction(std::move(r)), undoFunction(std::move(u)), afterChangeFunction(std::move(a))
{
}

void UndoManager::Action::redo()
{
    redoFunction();
    afterChanged();
}

void UndoManager::Action::undo()
{
    undoFunction();
    afterChanged();
}

bool UndoManager::Action::isValid() const noexcept { return redoFunction && undoFunction; }

void UndoManager::Action::afterChanged()
{
    if (afterChangeFunction)
        afterChangeFunction();
}

UndoManager::CompoundAction::CompoundAction(std::function<void()> a) : Action({}, {}, std::move(a)) {}

void UndoManager::CompoundAction::add(std::unique_ptr<Action> action)
{
    if (action != nullptr)
        actions.push_back(std::move(action));
}

void UndoManager::CompoundAction::redo()
{
    for (auto& a : actions)
        a->redo();
    afterChanged();
}

void UndoManager::CompoundAction::undo()
{
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        (*it)->undo();
    afterChanged();
}

// ---------------------------------------------------------------------------------------------
bool UndoManager::addAction(std::unique_ptr<Action> action)
{
    if (action == nullptr || !action->isValid())
        return false;
    if (openGroupAction != nullptr)
    {
        openGroupAction->add(std::move(action));
        return true;
    }
    history.erase(position, history.end());
    history.push_back(std::move(action));
    position = history.end();
    changed.fire();
    return true;
}

bool UndoManager::addAction(std::function<void()> r, std::function<void()> u, std::function<void()> a)
{
    return addAction(std::make_unique<Action>(std::move(r), std::move(u), std::move(a)));
}

void UndoManager::undo()
{
    if (!canUndo())
        return;
    auto previous = std::prev(position);
    (*previous)->undo();
    position = previous;
    changed.fire();
}

void UndoManager::redo()
{
    if (!canRedo())
        return;
    (*position)->redo();
    ++position;
    changed.fire();
}

void UndoManager::clear()
{
    history.clear();
    position = history.end();
    changed.fire();
}

void UndoManager::openGroup(std::function<void()> a)
{
    if (groupDepth++ == 0)
        openGroupAction = std::make_unique<CompoundAction>(std::move(a));
}

void UndoManager::closeGroup()
{
    if (groupDepth == 0 || --groupDepth > 0)
        return;
    auto group = std::move(openGroupAction);
    if (group->size() > 0)
        addAction(std::move(group));
}

std::size_t UndoManager::getNumApplied() const noexcept
{
    return static_cast<std::size_t>(std::distance(history.begin(), std::list<std::unique_ptr<Action>>::const_iterator(position)));
}
} // namespace Tolvane
