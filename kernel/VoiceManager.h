#pragma once

#include "kernel/IVoice.h"
#include "kernel/IVoiceManager.h"

namespace Tolvane
{
/** The voice manager of one voice class T: creates its pool of T voices at construction,
    each built with the owner (T must be constructible from Owner*), all free. */
template <typename T>
class VoiceManager : public IVoiceManager
{
public:
    /** owner: the object whose voices these are; numOutputChannels: channels cleared and
        filled; poolSize: voices created (allocates: main thread). */
    template <typename Owner>
    VoiceManager(Owner* owner, int numOutputChannels, int poolSize) : IVoiceManager(numOutputChannels, poolSize)
    {
        for (int i = 0; i < poolSize; ++i)
            pool.set(static_cast<std::size_t>(i), new T(owner));
        pool.setAllFree();
    }
};
} // namespace Tolvane
