#pragma once

#include "kernel/DummyMutex.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace Tolvane
{
class VstPlugin;

/** The live plug-in objects of the process; a process-wide singleton
    (Executionner<VstInstancesTracker>::instance()). A plug-in object inserts itself when it is
    built and erases itself when it is destroyed; the one whose erase leaves the tracker empty
    tears down every singleton (IExecutionner::releaseAll), the tracker included.
    No lock: plug-in objects are built and destroyed on the host's main thread. */
class VstInstancesTracker
{
public:
    VstInstancesTracker() = default;
    virtual ~VstInstancesTracker() = default;
    VstInstancesTracker(const VstInstancesTracker&) = delete;
    VstInstancesTracker& operator=(const VstInstancesTracker&) = delete;

    /** Records a live plug-in object; inserting it twice records it once. */
    void insert(VstPlugin* plugin);

    /** Forgets a plug-in object; unknown ones are ignored. */
    void erase(VstPlugin* plugin);

    /** Number of live plug-in objects. */
    [[nodiscard]] std::size_t size() const;

    [[nodiscard]] bool contains(VstPlugin* plugin) const;

    /** The live plug-in objects, in the tracker's order. */
    [[nodiscard]] std::vector<VstPlugin*> getPlugins() const;

private:
    mutable DummyMutex mutex;
    std::map<VstPlugin*, VstPlugin*> plugins;
};
} // namespace Tolvane
