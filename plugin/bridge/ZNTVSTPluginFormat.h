#pragma once

#include "plugin/bridge/ZNTVSTPluginInstance.h"

namespace juce
{
/** The bridge's creation road. The product makes its one instance from the engine's entry
    function; scanning and loading VST 2.4 modules from disk are not part of this build. */
class ZNTVSTPluginFormat
{
public:
    /** Wraps the entry function in a module handle with an empty path, makes and opens the
        engine, links the instance to it and initialises it. Null when the entry function gives
        no engine (null, an exception, or a record whose magic is not 'VstP'). Call on the
        thread that creates plug-ins; the caller owns the result. */
    static std::unique_ptr<ZNTVSTPluginInstance> createInstanceFromEntryFunction(VstPluginEntryProc entry,
                                                                                 int initialBlockSize,
                                                                                 const Array<int>& metaParameterIndices,
                                                                                 const String& pluginCode,
                                                                                 double initialSampleRate);
};
} // namespace juce
