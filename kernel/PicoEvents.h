#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace picoevents
{
class ScopedCallbackID;

namespace detail
{
class EventBase;

/** One subscription: a node of its event's circular list. */
struct Node
{
    Node() noexcept = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;

    Node* prev = this;
    Node* next = this;
    EventBase* owner = nullptr;
    ScopedCallbackID* handle = nullptr;
    Node* nextPending = nullptr;
};
} // namespace detail

/** Handle of one subscription: destroying it, reassigning it or calling unsubscribe ends the
    subscription. Movable, not copyable. Empty when default-built, after unsubscribe, and after
    its event was destroyed. The same handle type serves every event type. */
class ScopedCallbackID
{
public:
    ScopedCallbackID() noexcept = default;
    ScopedCallbackID(ScopedCallbackID&& other) noexcept;
    ScopedCallbackID& operator=(ScopedCallbackID&& other) noexcept;
    ScopedCallbackID(const ScopedCallbackID&) = delete;
    ScopedCallbackID& operator=(const ScopedCallbackID&) = delete;
    ~ScopedCallbackID() { unsubscribe(); }

    /** Ends the subscription; safe while the event fires, also from the subscriber itself. */
    void unsubscribe() noexcept;

    /** True while the subscription lasts. */
    [[nodiscard]] bool isSubscribed() const noexcept { return node != nullptr; }

private:
    friend class detail::EventBase;
    explicit ScopedCallbackID(detail::Node* n) noexcept : node(n) { node->handle = this; }
    detail::Node* node = nullptr;
};

namespace detail
{
/** The subscriber list, its enabled flag and the firing cursors shared by every event type.
    No lock: subscribing, unsubscribing and firing of one event happen on one thread at a time.
    Only hasSubscribers may be asked from another thread. */
class EventBase
{
public:
    EventBase() noexcept = default;
    EventBase(const EventBase&) = delete;
    EventBase& operator=(const EventBase&) = delete;
    ~EventBase() { unsubscribeAll(); }

    /** A disabled event calls nobody when fired. Events start enabled. */
    void setEnabled(bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    [[nodiscard]] bool isEnabled() const noexcept { return enabled; }

    /** Number of subscribers. */
    [[nodiscard]] std::size_t size() const noexcept { return count.load(std::memory_order_relaxed); }

    /** True when someone subscribed; any thread may ask (an answer only, no synchronisation). */
    [[nodiscard]] bool hasSubscribers() const noexcept { return size() != 0; }

    /** Ends every subscription; their handles become empty. */
    void unsubscribeAll() noexcept
    {
        while (head.next != &head)
            unlink(head.next);
    }

protected:
    /** The position the firing walk visits next; nested firings each keep their own. */
    struct Cursor
    {
        Node* next;
        Cursor* outer;
    };

    ScopedCallbackID link(Node* node, bool first) noexcept
    {
        node->owner = this;
        Node* after = first ? &head : head.prev;
        node->prev = after;
        node->next = after->next;
        after->next->prev = node;
        after->next = node;
        count.fetch_add(1, std::memory_order_relaxed);
        return ScopedCallbackID(node);
    }

    /** Calls invoke(node) for every subscriber in order; a subscriber may subscribe, unsubscribe
        itself or any other, or fire the event again. */
    template <typename Invoke>
    void walk(Invoke&& invoke)
    {
        Cursor cursor{head.next, cursors};
        cursors = &cursor;
        struct Restore
        {
            EventBase& event;
            Cursor& cursor;
            ~Restore()
            {
                event.cursors = cursor.outer;
                if (event.cursors == nullptr)
                    event.freePending();
            }
        } restore{*this, cursor};
        while (cursor.next != &head)
        {
            Node* current = cursor.next;
            cursor.next = current->next;
            invoke(current);
        }
    }

private:
    friend class picoevents::ScopedCallbackID;

    void unlink(Node* node) noexcept
    {
        for (Cursor* c = cursors; c != nullptr; c = c->outer)
            if (c->next == node)
                c->next = node->next;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        node->prev = node->next = node;
        node->owner = nullptr;
        if (node->handle != nullptr)
            node->handle->node = nullptr;
        node->handle = nullptr;
        count.fetch_sub(1, std::memory_order_relaxed);
        if (cursors != nullptr)
        {
            // A firing may be inside this very callback: free the node once the firing ends.
            node->nextPending = pending;
            pending = node;
        }
        else
        {
            delete node;
        }
    }

    void freePending() noexcept
    {
        while (pending != nullptr)
            delete std::exchange(pending, pending->nextPending);
    }

    Node head;
    bool enabled = true;
    std::atomic<std::size_t> count{0};
    Cursor* cursors = nullptr;
    Node* pending = nullptr;
};
} // namespace detail

inline ScopedCallbackID::ScopedCallbackID(ScopedCallbackID&& other) noexcept : node(std::exchange(other.node, nullptr))
{
    if (node != nullptr)
        node->handle = this;
}

inline ScopedCallbackID& ScopedCallbackID::operator=(ScopedCallbackID&& other) noexcept
{
    if (this != &other)
    {
        unsubscribe();
        node = std::exchange(other.node, nullptr);
        if (node != nullptr)
            node->handle = this;
    }
    return *this;
}

inline void ScopedCallbackID::unsubscribe() noexcept
{
    if (node != nullptr && node->owner != nullptr)
        node->owner->unlink(node);
    node = nullptr;
}

/** A typed event: subscribers are called synchronously, on the firing thread, in subscription
    order, with the firing's arguments. Reference arguments reach every subscriber as the same
    object, so a subscriber can fill in an answer (a path, a project pointer). */
template <typename... Args>
class Event : public detail::EventBase
{
public:
    using Callback = std::function<void(Args...)>;
    using ScopedCallbackID = picoevents::ScopedCallbackID;

    /** Adds a subscriber at the end (or at the front when first is true). Keep the handle: its
        destruction ends the subscription. An empty callback subscribes nothing. */
    [[nodiscard]] ScopedCallbackID subscribe(Callback callback, bool first = false)
    {
        if (!callback)
            return {};
        return link(new TypedNode(std::move(callback)), first);
    }

    /** Calls every subscriber, when enabled. A subscriber added during the firing is called in
        it when appended behind the current one; one removed before its turn is not called. */
    void fire(Args... args)
    {
        if (!isEnabled())
            return;
        walk([&](detail::Node* node) { static_cast<TypedNode*>(node)->callback(args...); });
    }

    /** Same as fire. */
    void operator()(Args... args) { fire(std::forward<Args>(args)...); }

private:
    struct TypedNode final : detail::Node
    {
        explicit TypedNode(Callback c) : callback(std::move(c)) {}
        Callback callback;
    };
};

/** Keeps subscriptions for an object and ends them, newest first, when it is destroyed. */
class ScopedCallbacksHolder
{
public:
    ScopedCallbacksHolder() = default;
    ScopedCallbacksHolder(const ScopedCallbacksHolder&) = delete;
    ScopedCallbacksHolder& operator=(const ScopedCallbacksHolder&) = delete;
    virtual ~ScopedCallbacksHolder() { unsubscribeAll(); }

    /** Subscribes callback to event and keeps the handle. */
    template <typename... Args, typename F>
    void subscribe(Event<Args...>& event, F&& callback, bool first = false)
    {
        add(event.subscribe(typename Event<Args...>::Callback(std::forward<F>(callback)), first));
    }

    /** Keeps a handle obtained elsewhere. */
    void add(ScopedCallbackID&& id)
    {
        if (id.isSubscribed())
            ids.push_back(std::move(id));
    }

    /** Ends every kept subscription, newest first. */
    void unsubscribeAll() noexcept
    {
        while (!ids.empty())
        {
            ids.back().unsubscribe();
            ids.pop_back();
        }
    }

    /** Number of kept handles (ended ones included until unsubscribeAll). */
    [[nodiscard]] std::size_t subscriptionCount() const noexcept { return ids.size(); }

private:
    std::vector<ScopedCallbackID> ids;
};
} // namespace picoevents
