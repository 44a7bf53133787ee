#pragma once

#include "platform/gui/GuiTypes.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace Vgui
{
/** Base of every reference-counted object of the view layer. An object starts with one
    reference, held by its creator; forget() releasing the last one deletes it. Main thread only. */
class CBaseObject
{
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) : CBaseObject() {}
    CBaseObject& operator=(const CBaseObject&) { return *this; }
    virtual ~CBaseObject() = default;

    /** Adds a reference. */
    void remember() noexcept { ++refCount; }
    /** Drops a reference; the last one deletes the object. */
    void forget() noexcept
    {
        assert(refCount > 0);
        if (--refCount == 0)
            delete this;
    }
    /** The current number of references. */
    [[nodiscard]] int getNbReference() const noexcept { return refCount; }

    /** True when the object is of the named class or one of its bases ("CBaseObject" here). */
    [[nodiscard]] virtual bool isTypeOf(const char* s) const { return std::strcmp(s, "CBaseObject") == 0; }
    /** A copy with one reference, or null when the class makes no copies. */
    [[nodiscard]] virtual CBaseObject* newCopy() const { return nullptr; }
    /** Receives a message (such as kMsgViewSizeChanged) from sender. */
    virtual CMessageResult notify(CBaseObject* /*sender*/, const char* /*message*/) { return kMessageUnknown; }

private:
    int refCount = 1;
};

/** Sent to a parent when a child's size changed. */
inline constexpr const char* kMsgViewSizeChanged = "kMsgViewSizeChanged";

/** Holds one reference to a CBaseObject. */
template <typename T>
class SharedPointer
{
public:
    SharedPointer() = default;
    /** Takes a new reference (remember) unless adopt is true, which takes over one the caller has. */
    explicit SharedPointer(T* p, bool adopt = false) : ptr(p) { if (ptr && !adopt) ptr->remember(); }
    SharedPointer(const SharedPointer& o) : SharedPointer(o.ptr) {}
    SharedPointer(SharedPointer&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
    // Copy and move assignment spelled out (a by-value parameter left `kept = {}` holding its
    // old object alive under one compiler's template instantiation).
    SharedPointer& operator=(const SharedPointer& o) noexcept
    {
        SharedPointer copy(o);
        std::swap(ptr, copy.ptr);
        return *this;
    }
    SharedPointer& operator=(SharedPointer&& o) noexcept
    {
        SharedPointer taken(std::move(o));
        std::swap(ptr, taken.ptr);
        return *this;
    }
    /** Drops the reference held. */
    void reset() noexcept { SharedPointer().swapWith(*this); }
    void swapWith(SharedPointer& o) noexcept { std::swap(ptr, o.ptr); }
    ~SharedPointer() { if (ptr) ptr->forget(); }

    [[nodiscard]] T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    T& operator*() const noexcept { return *ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }

private:
    T* ptr = nullptr;
};

/** Adopts an object created with its one reference. */
template <typename T>
SharedPointer<T> owned(T* p) { return SharedPointer<T>(p, true); }
} // namespace Vgui
