#include "plugin/bridge/ZNTVSTPluginFormat.h"

namespace juce
{
std::unique_ptr<ZNTVSTPluginInstance> ZNTVSTPluginFormat::createInstanceFromEntryFunction(
    VstPluginEntryProc entry, int initialBlockSize, const Array<int>& metaParameterIndices, const String& pluginCode,
    double initialSampleRate)
{
    // The engine is built and opened as the main thread's work, never beside another
    // instance's timers.
    const ZNTVSTPluginInstance::MessageThreadScope messageThread;
    ModuleHandle::Ptr module(new ModuleHandle(File(), entry));
    if (!module->load())
        return nullptr;

    auto instance = ZNTVSTPluginInstance::createFromModule(module, initialBlockSize, metaParameterIndices, pluginCode,
                                                           initialSampleRate);
    if (instance == nullptr || instance->getEngine() == nullptr)
        return nullptr;

    // Linking: from here on the engine's host calls are answered by this instance.
    instance->getEngine()->resvd2 = reinterpret_cast<VstIntPtr>(instance.get());
    instance->initialiseEngine(initialSampleRate, initialBlockSize);
    return instance;
}
} // namespace juce
