#include "platform/vst2/VstInterface.h"

#include <cstdlib>
#include <new>

int vstCopyText(char* buffer, const char* source, int bufferSize) noexcept
{
    if (buffer == nullptr || bufferSize < 1)
        return 0;
    int n = 0;
    if (source != nullptr)
        while (n < bufferSize - 1 && source[n] != 0)
        {
            buffer[n] = source[n];
            ++n;
        }
    buffer[n] = 0;
    return n;
}

void VstEventsDeleter::operator()(VstEvents* block) const noexcept
{
    std::free(block);
}

VstEventsPtr allocateVstEvents(int capacity)
{
    const std::size_t n = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    const std::size_t bytes = offsetof(VstEvents, events) + n * sizeof(VstEvent*);
    void* memory = std::calloc(1, bytes < sizeof(VstEvents) ? sizeof(VstEvents) : bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    auto* block = static_cast<VstEvents*>(memory);
    block->numEvents = 0;
    block->reserved = 0;
    return VstEventsPtr(block);
}
