#pragma once

namespace Tolvane
{
/** True when the calling thread is the recorded main thread (or, with a check installed, when
    the check says so). Lock-free; any thread may ask. Before any thread was recorded, no thread
    is the main thread. */
[[nodiscard]] bool isMainThread() noexcept;

/** Answers whether the calling thread may act as the main thread. Lock-free, any thread. */
using MainThreadCheck = bool (*)() noexcept;

/** Replaces the recorded-thread test by check (null: back to the record) and returns the
    previous check. The plug-in installs one where the main thread is its message loop's thread
    or a thread that holds that loop's lock, not one fixed thread. */
MainThreadCheck setMainThreadCheck(MainThreadCheck check) noexcept;

/** Records the calling thread as the main thread; the last call wins. Every plug-in object
    constructor calls it (in a host, that is the user-interface thread); tests and tools call
    it for the thread they drive the main timer from. */
void setMainThread() noexcept;

/** Forgets the recorded main thread, so that no thread is the main thread (tests). */
void clearMainThread() noexcept;
} // namespace Tolvane
