#include "kernel/VstPlugin.h"

#include "kernel/InternalPlugin.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/PluginDescription.h"

#include <chrono>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The plug-in object's state: chunks for the host, the parked chunk, state files.

namespace Tolvane
{
namespace
{
void statePause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
} // namespace

bool VstPlugin::useCompression()
{
    return pluginDescription != nullptr && pluginDescription->useCompression();
}

VstInt32 VstPlugin::getChunk(void** data, bool isPreset)
{
    const auto now = mainTimer.now();
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastChunkTime).count();
    // A host that asks very often is served the last text for 10 ms (never an empty one).
    const bool fromCache = hostIsVst2Aax && elapsedMs < 10 && !chunkCache.empty();
    if (!fromCache)
    {
        beforeStateSave();
        chunkCache = hosted() != nullptr ? hosted()->getState(useCompression()) : std::string();
        if (chunkCache.size() <= 2)
            chunkCache = placeholderState;
    }
    lastChunkTime = now;
    if (data != nullptr)
        *data = chunkCache.data();
    return static_cast<VstInt32>(chunkCache.size());
}

VstInt32 VstPlugin::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    if (isClosing())
        return 0;
    const bool hasData = data != nullptr && byteSize > 0;
    if (hasData && !isMainThread())
    {
        auto* text = new std::string(static_cast<const char*>(data), static_cast<std::size_t>(byteSize));
        std::string* previous = pendingChunk.exchange(text);
        while (pendingReaders.load() != 0)
            statePause();
        delete previous; // superseded before the main thread took it
        return 1;
    }
    applyPendingChunk();
    const std::string text = hasData ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(byteSize))
                                     : std::string();
    setStateFromString(text);
    return 0;
}

void VstPlugin::applyPendingChunk()
{
    // Take the parked text out first: a text parked meanwhile stays parked for the next call.
    pendingReaders.fetch_add(1);
    std::unique_ptr<std::string> taken(pendingChunk.exchange(nullptr));
    pendingReaders.fetch_sub(1);
    if (taken != nullptr && !taken->empty())
    {
        displayUpdateNeeded.store(true, std::memory_order_relaxed);
        setStateFromString(*taken);
    }
}

int VstPlugin::setStateFromString(const std::string& text)
{
    if (text.size() < 3 || text == placeholderState)
        return resetState();
    if (hosted() == nullptr)
        return 0;
    return hosted()->setState(text) ? 1 : 0;
}

int VstPlugin::loadStateFromFile(const std::string& path)
{
    // A missing file, a folder or a read error is a failure that leaves the state as it is
    // (reading it as the empty text would reset the instrument and lose the user's sound).
    std::string text;
    if (JsonText::readFile(path, text) != JsonText::FileResult::ok)
        return 0;
    return setStateFromString(text);
}

bool VstPlugin::saveStateToFile(const std::string& path)
{
    beforeStateSave();
    if (hosted() == nullptr)
        return false;
    return hosted()->saveToFile(path, false);
}

void VstPlugin::releasePendingChunk() noexcept
{
    std::string* parked = pendingChunk.exchange(nullptr);
    while (pendingReaders.load() != 0)
        statePause();
    delete parked;
}
} // namespace Tolvane
