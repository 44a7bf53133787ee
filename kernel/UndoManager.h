#pragma once

#include "kernel/PicoEvents.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>

namespace Tolvane
{
/** The undo history of one plug-in instance (main thread only).

    Callers make a change first and then record how to undo and redo it; addAction never runs
    the action. Adding an action deletes the redo tail. The history has no length limit. */
class UndoManager
{
public:
    /** One recorded change: redo and undo (both required) and an optional function called after
        either. */
    class Action
    {
    public:
        Action(std::function<void()> redoFunction, std::function<void()> undoFunction,
               std::function<void()> afterChangeFunction = {});
        virtual ~Action() = default;
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

        /** Makes the change again, then calls the after-change function. */
        virtual void redo();

        /** Reverts the change, then calls the after-change function. */
        virtual void undo();

        /** True when both redo and undo are set. */
        [[nodiscard]] virtual bool isValid() const noexcept;

    protected:
        void afterChanged();

    private:
        std::function<void()> redoFunction;
        std::function<void()> undoFunction;
        std::function<void()> afterChangeFunction;
    };

    /** Several actions undone and redone as one: redo runs them oldest first, undo newest first. */
    class CompoundAction final : public Action
    {
    public:
        explicit CompoundAction(std::function<void()> afterChangeFunction = {});
        void add(std::unique_ptr<Action> action);
        void redo() override;
        void undo() override;
        [[nodiscard]] bool isValid() const noexcept override { return true; }
        [[nodiscard]] std::size_t size() const noexcept { return actions.size(); }

    private:
        std::list<std::unique_ptr<Action>> actions;
    };

    UndoManager() = default;
    virtual ~UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    /** Records an action: into the open group if there is one (no event), else after deleting
        the redo tail, then fires changed. Refuses (returns false) a null action or one without
        its undo or redo function, which could never be undone or redone. */
    virtual bool addAction(std::unique_ptr<Action> action);

    /** Records an action made of its three functions. */
    bool addAction(std::function<void()> redoFunction, std::function<void()> undoFunction,
                   std::function<void()> afterChangeFunction = {});

    /** Reverts the last applied action and fires changed; nothing (no event) when none is
        applied. An exception from the action leaves the position and reaches the caller. */
    virtual void undo();

    /** Re-applies the first reverted action and fires changed; nothing (no event) when none is
        reverted. An exception from the action leaves the position and reaches the caller. */
    virtual void redo();

    /** Deletes every action and fires changed. */
    void clear();

    /** Opens a group: actions added until the matching closeGroup are recorded as one. Groups
        nest; only the outermost one is recorded. */
    void openGroup(std::function<void()> afterChangeFunction = {});

    /** Closes the group opened last; closing the outermost one records it (an empty group is
        dropped). */
    void closeGroup();

    [[nodiscard]] bool canUndo() const noexcept { return position != history.begin(); }
    [[nodiscard]] bool canRedo() const noexcept { return position != history.end(); }

    /** Number of recorded actions. */
    [[nodiscard]] std::size_t getNumActions() const noexcept { return history.size(); }

    /** Number of applied actions (the position in the history, 0 = everything undone). */
    [[nodiscard]] std::size_t getNumApplied() const noexcept;

    /** Fired after every change of the history. */
    picoevents::Event<> changed;

private:
    std::list<std::unique_ptr<Action>> history;
    std::list<std::unique_ptr<Action>>::iterator position = history.end();
    std::unique_ptr<CompoundAction> openGroupAction;
    int groupDepth = 0;
};
} // namespace Tolvane
