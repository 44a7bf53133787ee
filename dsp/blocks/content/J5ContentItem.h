#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
class J5ContentItem;

/** One node of a content list or of a release queue: an item and the next node. */
struct ContentListNode
{
    J5ContentItem* item = nullptr;
    std::atomic<ContentListNode*> next{nullptr};
};

/** What items and content lists reach of the cache that shares them: the count of releases that
    took an owned item to zero references, and the single-producer single-consumer queue through
    which the audio side hands over releases so that nothing is freed there. The content cache
    derives from it. */
class ContentReleaseQueue
{
public:
    ContentReleaseQueue();
    /** Releases whatever is still queued. */
    virtual ~ContentReleaseQueue();

    ContentReleaseQueue(const ContentReleaseQueue&) = delete;
    ContentReleaseQueue& operator=(const ContentReleaseQueue&) = delete;

    /** Producer side (any one thread, the audio thread included): links node behind the tail.
        Never allocates or frees. */
    void queueRelease(ContentListNode* node) noexcept;
    /** Consumer side (the cache's idle): releases every queued item and frees the nodes.
        Answers how many nodes were drained. */
    int drainReleaseQueue() noexcept;

    /** An owned item's count reached zero (called by J5ContentItem::release). */
    void noteRelease() noexcept { releaseCount.fetch_add(1, std::memory_order_acq_rel); }
    [[nodiscard]] std::uint32_t getReleaseCount() const noexcept { return releaseCount.load(std::memory_order_acquire); }

protected:
    std::atomic<std::uint32_t> releaseCount{0};

private:
    ContentListNode* head; // the dummy; only the consumer moves it
    std::atomic<ContentListNode*> tail;
};

/** A reference-counted, path-named block of loaded content: a whole file for a plain item,
    decoded frames for a sample. Shared items belong to their cache (owner); a private item (no
    owner) dies with its last release. retain and release are atomic and run on any thread. */
class J5ContentItem
{
public:
    /** Copies path (null allowed), adopts data (new[]) of size bytes; count 1. */
    J5ContentItem(const char* path, std::uint8_t* data, std::int32_t size, ContentReleaseQueue* owner) noexcept;
    virtual ~J5ContentItem();

    J5ContentItem(const J5ContentItem&) = delete;
    J5ContentItem& operator=(const J5ContentItem&) = delete;

    void retain() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
    /** Drops one reference. The last release of a private item destroys it; of an owned item it
        only raises the owner's release count (the cache unloads it later, off the audio thread). */
    void release() noexcept;

    [[nodiscard]] const char* getPath() const noexcept { return path.get(); }
    /** Replaces the path by a copy of newPath (null clears it). */
    void setPath(const char* newPath) noexcept;
    [[nodiscard]] const std::uint8_t* getData() const noexcept { return data.get(); }
    [[nodiscard]] std::uint8_t* getData() noexcept { return data.get(); }
    [[nodiscard]] std::int32_t getSize() const noexcept { return size; }
    /** Adopts newData (new[]) of newSize bytes, freeing the old block. */
    void setData(std::uint8_t* newData, std::int32_t newSize) noexcept;
    [[nodiscard]] std::int32_t getRefCount() const noexcept { return refCount.load(std::memory_order_acquire); }

    std::unique_ptr<char[]> path;
    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t size = 0;
    std::int32_t isSample = 0;
    J5ContentItem* next = nullptr; ///< the cache's list of shared items
    ContentReleaseQueue* owner = nullptr;
    std::atomic<std::int32_t> refCount{1};
    std::uint8_t notifyPending = 0;
};

/** The items of a kit, in order: a singly linked list whose last node is always an empty dummy.
    Belongs to one user. */
class ContentList
{
public:
    ContentList() { init(); }
    ~ContentList();

    ContentList(const ContentList&) = delete;
    ContentList& operator=(const ContentList&) = delete;

    /** One empty dummy node (frees nothing: call after releaseAll, or on a fresh list). */
    void init();
    /** Puts item into the dummy and links a new dummy behind it; ignored for null. */
    void append(J5ContentItem* item);
    /** The head node's item; null for an empty list. */
    [[nodiscard]] J5ContentItem* first() const noexcept { return head ? head->item : nullptr; }
    /** Releases every item and frees every node (the list is then without nodes until init). */
    void releaseAll() noexcept;
    /** The same, but the last node stays as the new, empty head. */
    void releaseAllKeepDummy() noexcept;
    /** Unlinks the head node: with a cache the node goes to its release queue (nothing freed
        here, so the audio thread may call it); without one its item is released and the node
        freed. Does nothing on an empty list. */
    void popFirst(ContentReleaseQueue* cache) noexcept;

private:
    ContentListNode* head = nullptr;
    ContentListNode* tail = nullptr;
};

/** A name with an optional value, chained; destroying a node destroys the rest of the chain. */
struct StringPairNode
{
    StringPairNode(const char* name, const char* value);
    ~StringPairNode();

    StringPairNode(const StringPairNode&) = delete;
    StringPairNode& operator=(const StringPairNode&) = delete;

    std::unique_ptr<char[]> name;
    std::unique_ptr<char[]> value;
    StringPairNode* next = nullptr;
};
} // namespace Olvex::J5M
