#pragma once

#include <cstddef>

namespace Tolvane
{
/** Holder of one process-wide singleton, kept in the process-wide registry.

    Singletons are created on first use and torn down together, newest first, when the last
    plug-in instance of the process closes (releaseAll), so the shared state of one session
    never leaks into the next even when the host keeps the bundle loaded.

    Main thread only: nothing here takes a lock. A singleton that another thread uses must be
    created on the main thread before that thread first asks for it. */
class IExecutionner
{
public:
    IExecutionner() = default;
    IExecutionner(const IExecutionner&) = delete;
    IExecutionner& operator=(const IExecutionner&) = delete;

    /** Destroys the held object. */
    virtual ~IExecutionner() = default;

    /** The held object, created on first use (the virtual form of Executionner<T>::instance). */
    [[nodiscard]] virtual void* heldInstance() const = 0;

    /** Appends a holder to the registry; the registry owns it from then on. */
    static void add(IExecutionner* holder);

    /** Destroys every registered holder, newest first, and empties the registry.
        A singleton first asked for while this runs (from another singleton's destructor) is
        created and registered as usual; it is not destroyed by the running teardown but kept
        in the registry for the next one, so it is never lost or leaked. */
    static void releaseAll(std::nullptr_t = nullptr);

    /** Number of holders in the registry. */
    [[nodiscard]] static std::size_t registeredCount() noexcept;

    /** Holder at position index (0 = oldest), or null when out of range. */
    [[nodiscard]] static IExecutionner* registeredAt(std::size_t index) noexcept;
};

/** The process-wide singleton of type T. T must have a default constructor and, when it is
    used through a base, a virtual destructor. */
template <typename T>
class Executionner final : public IExecutionner
{
public:
    /** The singleton, created and registered on first use. Once it exists this is one test of a
        static pointer. When T's constructor throws, nothing is registered and the exception
        propagates; the next call tries again. Singletons that T's constructor asks for are
        registered before T, so teardown destroys T before them. */
    [[nodiscard]] static T* instance()
    {
        if (object != nullptr)
            return object;
        T* created = new T();
        object = created;
        IExecutionner::add(new Executionner<T>());
        return created;
    }

    /** The singleton when it exists, else null; never creates it. */
    [[nodiscard]] static T* existing() noexcept { return object; }

    ~Executionner() override
    {
        T* old = object;
        object = nullptr;
        delete old;
    }

    [[nodiscard]] void* heldInstance() const override { return instance(); }

private:
    Executionner() = default;

    inline static T* object = nullptr;
};
} // namespace Tolvane
