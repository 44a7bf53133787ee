#pragma once

namespace Tolvane
{
/** True when the calling thread is the recorded main thread. Lock-free; any thread may ask.
    Before any thread was recorded, no thread is the main thread. */
[[nodiscard]] bool isMainThread() noexcept;

/** Records the calling thread as the main thread; the last call wins. Every plug-in object
    constructor calls it (in a host, that is the user-interface thread); tests and tools call
    it for the thread they drive the main timer from. */
void setMainThread() noexcept;

/** Forgets the recorded main thread, so that no thread is the main thread (tests). */
void clearMainThread() noexcept;
} // namespace Tolvane
