#pragma once

#include "dsp/blocks/content/J5ContentItem.h"
#include "dsp/core/J5File.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Olvex::J5M
{
/** Told about shared content coming and going (implemented by the patch host). Codes: 0 an item
    became shared (or a preview-loaded item was loaded normally), 1 a shared item was unloaded or
    renamed away (old path), 2 a file failed to open, 3 a file was audio but refused, 4 the cache
    is being destroyed (no path). */
class ContentCacheListener
{
public:
    virtual ~ContentCacheListener() = default;
    virtual void contentEvent(int code, const char* path) = 0;
};

/** Where loadNextFromContentList reads: the next record, the end of the stream, and the byte
    swap of metadata payloads that a 'bigE' record toggles. */
struct ContentListCursor
{
    const std::uint8_t* at = nullptr;
    const std::uint8_t* end = nullptr;
    bool swap = false;
};

/** Loads content by path, shares items between users of the same path and unloads unused items
    only after they stayed unused for four idle passes, so an item dropped and loaded again soon
    after is the same memory. Audio files become decoded samples; ".fxp" and ".sfz" sample maps,
    ".tun" and ".scl" tuning tables (648-byte plain items); anything else a plain item of the
    file's bytes. Paths beginning with byte 0x01 are Pro Tools region descriptions.

    load, idle, renameShared, the content-list operations and destruction run on one non-real-time
    thread at a time; items are retained and released on any thread, and the audio side hands its
    releases over with queueRelease so nothing is freed there. */
class ContentCache : public ContentReleaseQueue
{
public:
    /** Unused shared items are unloaded on the fifth idle scan that finds them unreferenced. */
    static constexpr int unloadGrace = 4;
    /** The largest plain (non-audio) file loaded, in bytes. */
    static constexpr std::int64_t largestPlainFile = 10'000'000;
    /** Files below this many MiB are read whole by the sample reader. */
    static constexpr int wholeFileMiB = 5;
    /** Seconds kept of a sample loaded for preview. */
    static constexpr float previewSeconds = 20.0f;

    /** The key under which a node's parent offers its content cache (getData answers a
        ContentCache*); a parent without content answers null. The code 'J5cc', packed as
        fourCC packs it. */
    static constexpr std::int32_t parentKey = ('J' << 24) | ('5' << 16) | ('c' << 8) | 'c';

    ContentCache();
    ~ContentCache() override;

    void setListener(ContentCacheListener* newListener) noexcept { listener = newListener; }
    /** When 0, 32- and 64-bit sample data are refused and rendered regions are written as 24-bit. */
    void setAcceptFloatSamples(bool accept) noexcept { acceptFloatSamples = accept ? 1 : 0; }
    [[nodiscard]] bool getAcceptFloatSamples() const noexcept { return acceptFloatSamples != 0; }
    [[nodiscard]] std::int64_t getTotalBytes() const noexcept { return totalBytes; }
    [[nodiscard]] J5PathHandler* getPathHandler() const noexcept { return pathHandler.get(); }
    /** Replaces the path handler the installed factory gave (an owner whose content lives in a
        pack rather than on disk); null keeps the current one. Before the first load. */
    void setPathHandler(std::unique_ptr<J5PathHandler> handler) noexcept
    {
        if (handler)
            pathHandler = std::move(handler);
    }

    /** A referenced item for path, or null. share: register it for other users; preview: keep
        only the first 20 seconds of a sample (such a cut sample stays private). */
    J5ContentItem* load(const char* path, bool share, bool preview);
    /** Registers an item made elsewhere: private without share; shared (owned, counted, listed)
        with it, notifying code 0 now or, for a preview, at its next normal load. */
    void addItem(J5ContentItem* item, bool share, bool preview);
    /** Housekeeping on the loading thread: frees what the audio side queued, unloads items
        unused for long enough and reports the total size every 51st call. */
    void idle();
    /** Moves shared items from oldPath to newPath (codes 1 and 0 when a listener is set). True
        when at least one item changed. */
    bool renameShared(const char* oldPath, const char* newPath);

    /** The record stream of the samples in use and their metadata: 'samp' records with the
        padded path, a record per metadata object, then a 0 tag. */
    std::vector<std::uint8_t> saveContentList();
    /** Loads the next sample of a content list (share on, preview off) and applies the metadata
        records behind it; stops on the next 'samp' (cursor left on it), at the 0 tag or on a
        truncated record (cursor moved to the end). The item, or null at the end or when the
        load failed. */
    J5ContentItem* loadNextFromContentList(ContentListCursor& cursor);

    /** The shared items, newest first (tests and tools). */
    [[nodiscard]] J5ContentItem* firstShared() const noexcept { return sharedHead; }

private:
    void notify(int code, const char* path);
    void unload(J5ContentItem* item, J5ContentItem* previous);
    J5ContentItem* loadPlain(const std::string& path, J5File& file, const char* extension, bool share, bool preview);

    std::unique_ptr<J5PathHandler> pathHandler;
    ContentCacheListener* listener = nullptr;
    std::uint8_t acceptFloatSamples = 1;
    J5ContentItem* sharedHead = nullptr;
    std::int64_t totalBytes = 0;
    std::int64_t reportedBytes = 0;
    std::uint32_t scannedCount = 0;
    std::uint32_t idleCalls = 0;
    int mapDepth = 0; ///< maps being read; a map's samples may not be maps
};
} // namespace Olvex::J5M
