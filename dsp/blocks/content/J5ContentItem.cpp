#include "dsp/blocks/content/J5ContentItem.h"

#include <cstring>
#include <new>

namespace Olvex::J5M
{
namespace
{
std::unique_ptr<char[]> copyText(const char* text) noexcept
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[n]);
    if (copy)
        std::memcpy(copy.get(), text, n);
    return copy;
}
} // namespace

// ContentReleaseQueue ----

ContentReleaseQueue::ContentReleaseQueue()
    : head(new ContentListNode()), tail(head)
{
}

ContentReleaseQueue::~ContentReleaseQueue()
{
    drainReleaseQueue();
    delete head;
}

void ContentReleaseQueue::queueRelease(ContentListNode* node) noexcept
{
    if (!node)
        return;
    node->next.store(nullptr, std::memory_order_relaxed);
    ContentListNode* last = tail.exchange(node, std::memory_order_acq_rel);
    last->next.store(node, std::memory_order_release);
}

int ContentReleaseQueue::drainReleaseQueue() noexcept
{
    int drained = 0;
    while (ContentListNode* successor = head->next.load(std::memory_order_acquire))
    {
        J5ContentItem* item = successor->item;
        successor->item = nullptr;
        delete head;
        head = successor;
        if (item)
            item->release();
        ++drained;
    }
    return drained;
}

// J5ContentItem ----

J5ContentItem::J5ContentItem(const char* itemPath, std::uint8_t* itemData, std::int32_t itemSize, ContentReleaseQueue* itemOwner) noexcept
    : path(copyText(itemPath)), data(itemData), size(itemData ? itemSize : 0), owner(itemOwner)
{
}

J5ContentItem::~J5ContentItem() = default;

void J5ContentItem::release() noexcept
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) >= 2)
        return;
    if (owner)
        owner->noteRelease();
    else
        delete this;
}

void J5ContentItem::setPath(const char* newPath) noexcept
{
    path = copyText(newPath);
}

void J5ContentItem::setData(std::uint8_t* newData, std::int32_t newSize) noexcept
{
    data.reset(newData);
    size = newData ? newSize : 0;
}

// ContentList ----

ContentList::~ContentList()
{
    releaseAll();
}

void ContentList::init()
{
    head = tail = new ContentListNode();
}

void ContentList::append(J5ContentItem* item)
{
    if (!item)
        return;
    if (!tail)
        init();
    auto* dummy = new ContentListNode();
    tail->item = item;
    tail->next.store(dummy, std::memory_order_relaxed);
    tail = dummy;
}

void ContentList::releaseAll() noexcept
{
    while (head)
    {
        ContentListNode* following = head->next.load(std::memory_order_relaxed);
        if (head->item)
            head->item->release();
        delete head;
        head = following;
    }
    tail = nullptr;
}

void ContentList::releaseAllKeepDummy() noexcept
{
    while (head && head != tail)
    {
        ContentListNode* following = head->next.load(std::memory_order_relaxed);
        if (head->item)
            head->item->release();
        delete head;
        head = following;
    }
    if (!head)
        init();
}

void ContentList::popFirst(ContentReleaseQueue* cache) noexcept
{
    if (!head || head == tail)
        return;
    ContentListNode* node = head;
    head = node->next.load(std::memory_order_relaxed);
    if (cache)
        cache->queueRelease(node);
    else
    {
        if (node->item)
            node->item->release();
        delete node;
    }
}

// StringPairNode ----

StringPairNode::StringPairNode(const char* pairName, const char* pairValue)
    : name(copyText(pairName)), value(copyText(pairValue))
{
}

StringPairNode::~StringPairNode()
{
    // Iterative, so a long chain cannot exhaust the stack.
    StringPairNode* rest = next;
    next = nullptr;
    while (rest)
    {
        StringPairNode* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}
} // namespace Olvex::J5M
