#pragma once

#include "kernel/PicoEvents.h"

namespace Tolvane
{
/** The data-source interface of user-interface lists: an item count plus two notifications that
    list views observe (one entry changed; the list changed, with its new item count). */
class IAbstractDataSource
{
public:
    IAbstractDataSource() = default;
    IAbstractDataSource(const IAbstractDataSource&) {}
    IAbstractDataSource& operator=(const IAbstractDataSource&) { return *this; }
    virtual ~IAbstractDataSource() = default;

    /** Number of entries. */
    [[nodiscard]] virtual int getItemCount() const = 0;

    /** Fired with the index of an entry whose content changed. */
    picoevents::Event<int> itemChanged;
    /** Fired with the new item count when entries were added or removed. */
    picoevents::Event<int> dataChanged;

protected:
    /** Subscriptions the source itself holds; they end with it. */
    picoevents::ScopedCallbacksHolder callbacks;
};
} // namespace Tolvane
