#pragma once

#include "engine/script/DukException.h"

#include <duktape.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

/** The binding layer: the one way native objects, their methods and properties, free native
    functions and constructors reach scripts in a Duktape heap, and the way native code calls
    named script methods.

    Inside each heap it keeps a registry mapping every native object handed to scripts to
    exactly one script object (held strongly until the object is detached), one prototype per
    native class (sorted by class identity), and it converts arguments and results with fixed
    checks and messages.

    Errors and unwinding. Duktape raises script errors with longjmp, which skips C++
    destructors. So no script error is ever raised from a frame that holds a C++ object with a
    destructor: a bound call does its native work in a frame that records a failure, and only
    its outer trampoline (which holds nothing) raises it. Duktape operations that may run
    script code or allocate while C++ objects are alive (array elements with getters, result
    pushes) run under duk_safe_call. C++ exceptions of native methods are caught at the
    trampoline and become script errors; nothing escapes into Duktape.

    Bound classes: a script object's native pointer is stored as the address of the class it
    was pushed as; classes linked with setBaseClass must have their base at offset 0 (single
    inheritance, as every bound hierarchy here has).

    Main thread only; no locks. */
namespace Znt::ScriptBinding
{
// Stash keys and hidden property keys ----
inline constexpr const char* kRefMapKey = "dukglue_ref_map";
inline constexpr const char* kRefArrayKey = "dukglue_ref_array";
inline constexpr const char* kPrototypesKey = "dukglue_prototypes";
inline constexpr const char* kObjPtrKey = "\xFF" "obj_ptr";
inline constexpr const char* kTypeInfoKey = "\xFF" "type_info";
inline constexpr const char* kMethodHolderKey = "\xFF" "method_holder";
inline constexpr const char* kFuncPtrKey = "\xFF" "func_ptr";

/** One registered native class: its identity and the record of its registered base. Owned by
    the heap's registry; lives as long as the heap. */
struct ClassRecord
{
    std::type_index identity;
    const ClassRecord* base = nullptr;
};

/** Base of native objects that are detached from every heap they were handed to when they
    are destroyed, so a script object never reaches a freed native object. A copy is a new
    object registered nowhere. */
class DetachOnFree
{
public:
    DetachOnFree() noexcept = default;
    DetachOnFree(const DetachOnFree&) noexcept {}
    DetachOnFree& operator=(const DetachOnFree&) noexcept { return *this; }
    ~DetachOnFree();

    /** Number of heaps the object is registered in. */
    [[nodiscard]] std::size_t getNumHeaps() const noexcept { return registrations.size(); }

protected:
    /** Detaches the object from every heap now (as destruction would). */
    void detachFromScripts() noexcept;

private:
    friend struct RegistryAccess;
    struct Registration
    {
        duk_context* heap; // the heap's home context, alive while the heap is
        void* address;
    };
    std::vector<Registration> registrations;
};

// Texts ----

/** Whether the interpreter reads text as it is: UTF-8 with no stray or cut sequence, overlong
    form or code point past U+10FFFF. An encoded surrogate passes: it is the interpreter's own
    form of a pair's half written as an escape in a script, so a text a script made crosses
    back unchanged. */
[[nodiscard]] bool isScriptText(std::string_view text) noexcept;
/** text with every byte that starts no sequence isScriptText accepts replaced by U+FFFD. */
[[nodiscard]] std::string scriptText(std::string_view text);
/** Pushes text as a script string. The interpreter's string operations (regular expressions,
    case changes, searches) stop with "internal error" on bytes that are not UTF-8, and a text
    that starts with 0xFF is a symbol to it, so a text from outside (a file name, a preset's
    own names) is pushed as scriptText makes it (as it is, when isScriptText). */
void pushText(duk_context* ctx, std::string_view text);

// Registry ----

/** Registers the script object at the top of the stack (left there) for address; null does
    nothing. Objects that derive from DetachOnFree pass it so they detach when freed. */
void registerNativeObject(duk_context* ctx, void* address, DetachOnFree* lifetime = nullptr);
/** Detaches the script object of address: later uses from scripts fail cleanly. Its slot is
    reused first by the next registration. Unknown addresses and null do nothing. */
void invalidateNativeObject(duk_context* ctx, const void* address) noexcept;
/** Registry slot of address (from 1), 0 when not registered. */
[[nodiscard]] std::uint32_t getSlot(duk_context* ctx, const void* address);
/** Length of the slot array, element 0 (the free-list head) included. */
[[nodiscard]] std::size_t getRefArrayLength(duk_context* ctx);
/** Pushes the slot array (created with element 0 = 0 on first use). */
void pushRefArray(duk_context* ctx);

/** Pushes the script object standing for a native object: the registered one, or a new one
    with the prototype of the dynamic class when registered (created when createDynamic), else
    of the declared class. Null pushes null. */
void pushNativeObject(duk_context* ctx, void* address, std::type_index dynamicType, std::type_index declaredType,
                      DetachOnFree* lifetime, bool createDynamic = false);

template <typename T>
DetachOnFree* lifetimeOf(T* object) noexcept
{
    if constexpr (std::is_base_of_v<DetachOnFree, T>)
        return static_cast<DetachOnFree*>(const_cast<std::remove_cv_t<T>*>(object));
    else
        return nullptr;
}

template <typename T>
void pushNativeObject(duk_context* ctx, T* object, bool createDynamic = false)
{
    if (object == nullptr)
    {
        duk_push_null(ctx);
        return;
    }
    pushNativeObject(ctx, static_cast<void*>(const_cast<std::remove_cv_t<T>*>(object)), typeid(*object), typeid(T),
                     lifetimeOf(object), createDynamic);
}

// Prototypes ----

/** Pushes the class's prototype and returns true when it exists; pushes nothing otherwise. */
bool findAndPushPrototype(duk_context* ctx, std::type_index type);
/** Pushes the class's prototype, creating it when missing; returns its class record. */
const ClassRecord* pushPrototype(duk_context* ctx, std::type_index type);
/** Places the new prototype at the top of the stack (left there) into the sorted array. */
void insertPrototype(duk_context* ctx, const ClassRecord* record);
/** Links derived to base: its record's base and its prototype's prototype (both on demand). */
void setBaseClass(duk_context* ctx, std::type_index base, std::type_index derived);
template <typename Base, typename Derived>
void setBaseClass(duk_context* ctx)
{
    static_assert(std::is_base_of_v<Base, Derived>);
    setBaseClass(ctx, typeid(Base), typeid(Derived));
}
/** Class identities of the prototype array, in array order. */
[[nodiscard]] std::vector<std::type_index> getPrototypeOrder(duk_context* ctx);

// Heap ----

/** Frees the layer's native state of the heap and forgets its objects' registrations. Call it
    before destroying the heap (destroyHeap does); otherwise the heap's finaliser does it. */
void releaseHeap(duk_context* ctx) noexcept;
/** releaseHeap, then destroys the heap. Null does nothing. */
void destroyHeap(duk_context* ctx) noexcept;

/** The script type name of a value: "none", "undefined", "null", "boolean", "number",
    "string", "object", "buffer", "pointer", "lightfunc", else "unknown". */
[[nodiscard]] const char* typeName(duk_context* ctx, duk_idx_t index) noexcept;

/** The "stack" text of the value at the top ("undefined" when it has none), read safely. */
[[nodiscard]] std::string stackText(duk_context* ctx);

/** The context of the innermost bound call running on this thread, or null outside one.
    Native operations that act on the calling heap itself (detaching an object, evaluating a
    text in it) find it here. */
[[nodiscard]] duk_context* currentContext() noexcept;

/** Detaches the script objects of address in every live heap of the process (an object that
    does not derive from DetachOnFree, freed by an owner that knows no heap). Main thread. */
void invalidateEverywhere(const void* address) noexcept;

namespace detail
{
/** A failure recorded by a bound call and raised by its trampoline. Trivially destructible,
    so the longjmp of the raise skips nothing. */
struct Failure
{
    enum class Kind : std::uint8_t
    {
        none,
        error,
        typeError,
        referenceError,
        rethrow, ///< the thrown value is at the top of the stack
    };
    Kind kind = Kind::none;
    char message[256];

    void set(Kind k, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));
    explicit operator bool() const noexcept { return kind != Kind::none; }
};
static_assert(std::is_trivially_destructible_v<Failure>);

/** Raises the failure into the calling script; never returns. */
duk_ret_t raise(duk_context* ctx, const Failure& failure);

/** Makes ctx the current context of this thread; returns the previous one. */
duk_context* swapCurrentContext(duk_context* ctx) noexcept;

/** Runs fn(ctx) -> duk_ret_t (one result) under duk_safe_call with nargs values from the top.
    False on a script error, whose value is then at the top. fn must hold no C++ object with a
    destructor while it may raise. */
template <typename F>
bool protect(duk_context* ctx, duk_idx_t nargs, F& fn)
{
    auto call = [](duk_context* c, void* data) -> duk_ret_t { return (*static_cast<F*>(data))(c); };
    return duk_safe_call(ctx, call, &fn, nargs, 1) == DUK_EXEC_SUCCESS;
}

/** Owner-side storage of bound callables (records freed with the heap). */
struct CallableRecordBase
{
    virtual ~CallableRecordBase() = default;
};
template <typename Fn>
struct CallableRecord final : CallableRecordBase
{
    explicit CallableRecord(Fn f) : fn(f) {}
    Fn fn;
};
/** Hands a record to the heap's registry, which frees it with the heap. */
void adoptRecord(duk_context* ctx, CallableRecordBase* record);

/** Reads `this`: its native pointer when it is live and its class chain holds type. */
void* readThis(duk_context* ctx, std::type_index type, Failure& failure) noexcept;
/** Reads the current function's hidden pointer under key; null when missing. */
void* readCurrentFunctionPointer(duk_context* ctx, const char* key) noexcept;
/** Reads a native object argument of class type (table of the native object reader). */
bool readNativeObject(duk_context* ctx, duk_idx_t index, int position, std::type_index type, void*& out,
                      Failure& failure) noexcept;
/** Pushes element i of the array at index (getters may run), protected. */
bool pushArrayElement(duk_context* ctx, duk_idx_t index, duk_uarridx_t i) noexcept;

template <typename T>
using Decay = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename T>
struct IsVector : std::false_type
{
};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type
{
};

// Argument readers ----

template <typename T, typename Enable = void>
struct Arg;

#define V3_SCRIPT_NUMBER_ARG(Type, Name, Getter)                                                                  \
    template <>                                                                                                \
    struct Arg<Type>                                                                                           \
    {                                                                                                          \
        using Stored = Type;                                                                                   \
        static bool read(duk_context* ctx, duk_idx_t index, int position, Stored& out, Failure& f) noexcept      \
        {                                                                                                      \
            if (!duk_is_number(ctx, index))                                                                    \
            {                                                                                                  \
                f.set(Failure::Kind::error, "Argument %d: expected " Name ", got %s", position,                  \
                      typeName(ctx, index));                                                                   \
                return false;                                                                                  \
            }                                                                                                  \
            out = static_cast<Type>(Getter(ctx, index));                                                       \
            return true;                                                                                       \
        }                                                                                                      \
    };
V3_SCRIPT_NUMBER_ARG(std::int32_t, "int32_t", duk_get_int)
V3_SCRIPT_NUMBER_ARG(std::uint32_t, "uint32_t", duk_get_uint)
V3_SCRIPT_NUMBER_ARG(std::uint8_t, "uint8_t", duk_get_uint)
V3_SCRIPT_NUMBER_ARG(float, "float", duk_get_number)
V3_SCRIPT_NUMBER_ARG(double, "double", duk_get_number)
#undef V3_SCRIPT_NUMBER_ARG

template <>
struct Arg<bool>
{
    using Stored = bool;
    static bool read(duk_context* ctx, duk_idx_t index, int position, Stored& out, Failure& f) noexcept
    {
        if (!duk_is_boolean(ctx, index))
        {
            f.set(Failure::Kind::error, "Argument %d: expected bool, got %s", position, typeName(ctx, index));
            return false;
        }
        out = duk_get_boolean(ctx, index) != 0;
        return true;
    }
};

/** Owned string: a copy. */
template <>
struct Arg<std::string>
{
    using Stored = std::string;
    static bool read(duk_context* ctx, duk_idx_t index, int position, Stored& out, Failure& f)
    {
        if (!duk_is_string(ctx, index))
        {
            f.set(Failure::Kind::error, "Argument %d: expected std::string, got %s", position, typeName(ctx, index));
            return false;
        }
        duk_size_t length = 0;
        const char* text = duk_get_lstring(ctx, index, &length);
        out.assign(text, length);
        return true;
    }
};

/** Borrowed text: the engine's own string, valid during the call. */
template <>
struct Arg<const char*>
{
    using Stored = const char*;
    static bool read(duk_context* ctx, duk_idx_t index, int position, Stored& out, Failure& f) noexcept
    {
        if (!duk_is_string(ctx, index))
        {
            f.set(Failure::Kind::error, "Argument %d: expected string, got %s", position, typeName(ctx, index));
            return false;
        }
        out = duk_get_string(ctx, index);
        return true;
    }
};

/** Sequence: an array, each element read by its element reader at the position where it was
    pushed (one past the declared arguments). */
template <typename T>
struct Arg<T, std::enable_if_t<IsVector<T>::value>>
{
    using Stored = T;
    using Element = typename T::value_type;
    static bool read(duk_context* ctx, duk_idx_t index, int position, Stored& out, Failure& f)
    {
        if (!duk_is_array(ctx, index))
        {
            f.set(Failure::Kind::typeError, "Argument %d: expected array, got %s", position, typeName(ctx, index));
            return false;
        }
        const auto length = static_cast<duk_uarridx_t>(duk_get_length(ctx, index));
        out.clear();
        out.reserve(length);
        for (duk_uarridx_t i = 0; i < length; ++i)
        {
            if (!pushArrayElement(ctx, index, i))
            {
                f.kind = Failure::Kind::rethrow;
                return false;
            }
            const duk_idx_t at = duk_get_top_index(ctx);
            typename Arg<Element>::Stored element{};
            if (!Arg<Element>::read(ctx, at, static_cast<int>(at), element, f))
            {
                duk_pop(ctx);
                return false;
            }
            if constexpr (std::is_same_v<Element, const char*>)
                out.push_back(element); // the array keeps the string alive
            else
                out.push_back(std::move(element));
            duk_pop(ctx);
        }
        return true;
    }
};

/** Native object of class C, or null. */
template <typename T>
struct Arg<T*, std::enable_if_t<std::is_class_v<T>>>
{
    using Stored = T*;
    static bool read(duk_context* ctx, duk_idx_t index, int position, Stored& out, Failure& f) noexcept
    {
        void* p = nullptr;
        if (!readNativeObject(ctx, index, position, typeid(std::remove_cv_t<T>), p, f))
            return false;
        out = static_cast<T*>(p);
        return true;
    }
};

// Result pushers ----

template <typename T>
void push(duk_context* ctx, const T& value)
{
    using V = Decay<T>;
    // A result type of our own pushes itself through scriptPush(ctx, value), found by
    // argument-dependent lookup (the module references choose their script class this way).
    if constexpr (requires { scriptPush(ctx, value); })
        scriptPush(ctx, value);
    else if constexpr (std::is_same_v<V, bool>)
        duk_push_boolean(ctx, value ? 1 : 0);
    else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>)
        duk_push_int(ctx, static_cast<duk_int_t>(value));
    else if constexpr (std::is_integral_v<V>)
        duk_push_uint(ctx, static_cast<duk_uint_t>(value));
    else if constexpr (std::is_floating_point_v<V>)
        duk_push_number(ctx, static_cast<duk_double_t>(value));
    else if constexpr (std::is_same_v<V, std::string>)
        pushText(ctx, value);
    else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>)
    {
        if (value == nullptr)
            duk_push_null(ctx);
        else
            pushText(ctx, value);
    }
    else if constexpr (IsVector<V>::value)
    {
        const duk_idx_t array = duk_push_array(ctx);
        duk_uarridx_t i = 0;
        for (const auto& element : value)
        {
            push(ctx, element);
            duk_put_prop_index(ctx, array, i++);
        }
    }
    else if constexpr (std::is_pointer_v<V> && std::is_class_v<std::remove_pointer_t<V>>)
        pushNativeObject(ctx, value);
    else
        static_assert(sizeof(V) == 0, "no script conversion for this result type");
}

/** Pushes a result under duk_safe_call (a result push may allocate and fail). */
template <typename T>
bool pushResult(duk_context* ctx, const T& value, Failure& f)
{
    auto fn = [&value](duk_context* c) -> duk_ret_t {
        push(c, value);
        return 1;
    };
    if (protect(ctx, 0, fn))
        return true;
    f.kind = Failure::Kind::rethrow;
    return false;
}

// Callables ----

template <typename Fn>
struct MethodTraits;
#define V3_SCRIPT_METHOD_TRAITS(Qualifiers)                                                                        \
    template <typename C, typename R, typename... A>                                                           \
    struct MethodTraits<R (C::*)(A...) Qualifiers>                                                             \
    {                                                                                                          \
        using Class = C;                                                                                       \
        using Result = R;                                                                                      \
        using Args = std::tuple<A...>;                                                                         \
    };
V3_SCRIPT_METHOD_TRAITS()
V3_SCRIPT_METHOD_TRAITS(const)
V3_SCRIPT_METHOD_TRAITS(noexcept)
V3_SCRIPT_METHOD_TRAITS(const noexcept)
#undef V3_SCRIPT_METHOD_TRAITS
/** A free function taking the object first stands for a method of that object's class. */
template <typename C, typename R, typename... A>
struct MethodTraits<R (*)(C*, A...)>
{
    using Class = C;
    using Result = R;
    using Args = std::tuple<A...>;
};
template <typename C, typename R, typename... A>
struct MethodTraits<R (*)(C*, A...) noexcept> : MethodTraits<R (*)(C*, A...)>
{
};

template <typename Tuple>
struct StoredArgs;
template <typename... A>
struct StoredArgs<std::tuple<A...>>
{
    using type = std::tuple<typename Arg<Decay<A>>::Stored...>;
};

template <typename... A, std::size_t... I>
bool readArgs(duk_context* ctx, std::tuple<A...>& out, Failure& f, std::index_sequence<I...>)
{
    (void)ctx;
    (void)f;
    return (Arg<std::tuple_element_t<I, std::tuple<Decay<A>...>>>::read(ctx, static_cast<duk_idx_t>(I),
                                                                         static_cast<int>(I), std::get<I>(out), f) &&
            ...);
}

/** Calls fn with self (or none) and the read arguments, pushes the result; returns the
    trampoline's result count. Any C++ exception becomes a script Error. */
template <typename Result, typename ArgsTuple, typename Invoke>
duk_ret_t callAndPush(duk_context* ctx, Failure& f, Invoke&& invoke) noexcept
{
    try
    {
        typename StoredArgs<ArgsTuple>::type args{};
        if (!readArgs(ctx, args, f, std::make_index_sequence<std::tuple_size_v<ArgsTuple>>{}))
            return 0;
        if constexpr (std::is_void_v<Result>)
        {
            std::apply(invoke, args);
            return 0;
        }
        else
        {
            Result result = std::apply(invoke, args);
            return pushResult(ctx, result, f) ? 1 : 0;
        }
    }
    catch (const std::exception& e)
    {
        f.set(Failure::Kind::error, "%s", e.what());
    }
    catch (...)
    {
        f.set(Failure::Kind::error, "native error");
    }
    return 0;
}

template <typename Fn>
duk_ret_t methodCall(duk_context* ctx, Failure& f) noexcept
{
    using Traits = MethodTraits<Fn>;
    using C = typename Traits::Class;
    void* self = readThis(ctx, typeid(C), f);
    if (self == nullptr)
        return 0;
    auto* record = static_cast<CallableRecord<Fn>*>(readCurrentFunctionPointer(ctx, kMethodHolderKey));
    if (record == nullptr)
    {
        f.set(Failure::Kind::error, "Method pointer missing?!");
        return 0;
    }
    const Fn fn = record->fn;
    return callAndPush<typename Traits::Result, typename Traits::Args>(ctx, f, [ctx, self, fn](auto&... args) {
        // Reading an object or array argument runs the script's getters, which may have removed
        // the object (its script object is then detached): the call must not reach it.
        Failure again;
        if (readThis(ctx, typeid(C), again) != self)
            throw std::runtime_error("Invalid native object for 'this'");
        return std::invoke(fn, static_cast<C*>(self), args...);
    });
}

/** The C function Duktape calls for a bound method or accessor. Holds nothing but the trivial
    failure record when it raises. */
template <typename Fn>
duk_ret_t methodTrampoline(duk_context* ctx)
{
    Failure f;
    f.kind = Failure::Kind::none;
    duk_context* const previous = swapCurrentContext(ctx); // restored before any raise
    const duk_ret_t count = methodCall<Fn>(ctx, f);
    swapCurrentContext(previous);
    if (f)
        return raise(ctx, f);
    return count;
}

template <typename R, typename... A>
duk_ret_t functionCall(duk_context* ctx, Failure& f) noexcept
{
    using Fn = R (*)(A...);
    auto fn = reinterpret_cast<Fn>(readCurrentFunctionPointer(ctx, kFuncPtrKey));
    if (fn == nullptr)
    {
        f.set(Failure::Kind::error, "what even");
        return 0;
    }
    return callAndPush<R, std::tuple<A...>>(ctx, f, [fn](auto&... args) { return fn(args...); });
}

template <typename R, typename... A>
duk_ret_t functionTrampoline(duk_context* ctx)
{
    Failure f;
    f.kind = Failure::Kind::none;
    duk_context* const previous = swapCurrentContext(ctx); // restored before any raise
    const duk_ret_t count = functionCall<R, A...>(ctx, f);
    swapCurrentContext(previous);
    if (f)
        return raise(ctx, f);
    return count;
}

/** Stores the new object's native pointer, class record and registry entry (protected). */
bool attachConstructed(duk_context* ctx, void* address, std::type_index type, DetachOnFree* lifetime,
                       Failure& f) noexcept;

template <typename C, typename... A>
duk_ret_t constructorCall(duk_context* ctx, Failure& f) noexcept
{
    if (!duk_is_constructor_call(ctx))
    {
        f.set(Failure::Kind::error, "Constructor must be called with new T().");
        return 0;
    }
    C* created = nullptr;
    callAndPush<void, std::tuple<A...>>(ctx, f, [&created](auto&... args) { created = new C(args...); });
    if (f || created == nullptr)
        return 0;
    attachConstructed(ctx, created, typeid(C), lifetimeOf(created), f);
    return 0;
}

template <typename C, typename... A>
duk_ret_t constructorTrampoline(duk_context* ctx)
{
    Failure f;
    f.kind = Failure::Kind::none;
    duk_context* const previous = swapCurrentContext(ctx); // restored before any raise
    const duk_ret_t count = constructorCall<C, A...>(ctx, f);
    swapCurrentContext(previous);
    if (f)
        return raise(ctx, f);
    return count;
}

/** Pushes a C function carrying a hidden pointer under key. */
void pushBoundFunction(duk_context* ctx, duk_c_function function, duk_idx_t nargs, const char* key, void* pointer);
/** Defines the pushed function (top) as an ordinary property name of the class prototype. */
void putOnPrototype(duk_context* ctx, std::type_index type, const char* name);
/** Defines name on the class prototype as an accessor from the getter and setter at the top
    (undefined for a missing one, replaced by a function raising the TypeError). */
void defineAccessor(duk_context* ctx, std::type_index type, const char* name, bool hasGetter, bool hasSetter);
} // namespace detail

// Argument readers by name ----

/** Reads an owned string at index; position names it in the message. */
inline bool readStringArgument(duk_context* ctx, duk_idx_t index, int position, std::string& out,
                               detail::Failure& failure)
{
    return detail::Arg<std::string>::read(ctx, index, position, out, failure);
}

/** Reads a native object of class T (or null) at index; position names it in the message. */
template <typename T>
bool readNativeObjectArgument(duk_context* ctx, duk_idx_t index, int position, T*& out, detail::Failure& failure)
{
    return detail::Arg<T*>::read(ctx, index, position, out, failure);
}

/** Reads the call's arguments 0..n-1 into the tuple, in order; stops at the first failure. */
template <typename... A>
bool readArguments(duk_context* ctx, std::tuple<A...>& out, detail::Failure& failure)
{
    return detail::readArgs(ctx, out, failure, std::index_sequence_for<A...>{});
}

// Registration ----

/** A global native function of a fixed argument count (missing arguments read as undefined,
    extra ones are dropped). */
template <typename R, typename... A>
void registerFunction(duk_context* ctx, const char* name, R (*function)(A...))
{
    detail::pushBoundFunction(ctx, &detail::functionTrampoline<R, A...>, static_cast<duk_idx_t>(sizeof...(A)),
                              kFuncPtrKey, reinterpret_cast<void*>(function));
    duk_put_global_string(ctx, name);
}

/** A method on the class prototype (an ordinary property scripts may overwrite). method is a
    member function, or a free function taking the object first. */
template <typename Fn>
void registerMethod(duk_context* ctx, const char* name, Fn method)
{
    using Traits = detail::MethodTraits<Fn>;
    auto* record = new detail::CallableRecord<Fn>(method);
    detail::adoptRecord(ctx, record);
    detail::pushBoundFunction(ctx, &detail::methodTrampoline<Fn>,
                              static_cast<duk_idx_t>(std::tuple_size_v<typename Traits::Args>), kMethodHolderKey,
                              record);
    detail::putOnPrototype(ctx, typeid(typename Traits::Class), name);
}

/** An accessor property on the class prototype; pass nullptr for a missing getter or setter,
    whose place then raises the TypeError "Property does not have getter or setter.". */
template <typename C, typename Getter, typename Setter>
void registerProperty(duk_context* ctx, const char* name, Getter getter, Setter setter)
{
    constexpr bool hasGetter = !std::is_same_v<Getter, std::nullptr_t>;
    constexpr bool hasSetter = !std::is_same_v<Setter, std::nullptr_t>;
    if constexpr (hasGetter)
    {
        static_assert(std::is_same_v<typename detail::MethodTraits<Getter>::Class, C>);
        auto* record = new detail::CallableRecord<Getter>(getter);
        detail::adoptRecord(ctx, record);
        detail::pushBoundFunction(ctx, &detail::methodTrampoline<Getter>, 0, kMethodHolderKey, record);
    }
    else
        duk_push_undefined(ctx);
    if constexpr (hasSetter)
    {
        static_assert(std::is_same_v<typename detail::MethodTraits<Setter>::Class, C>);
        auto* record = new detail::CallableRecord<Setter>(setter);
        detail::adoptRecord(ctx, record);
        detail::pushBoundFunction(ctx, &detail::methodTrampoline<Setter>, 1, kMethodHolderKey, record);
    }
    else
        duk_push_undefined(ctx);
    detail::defineAccessor(ctx, typeid(C), name, hasGetter, hasSetter);
}

/** A global constructor function "name" whose "prototype" is the class prototype. The layer
    never frees what it constructs: the class's owner does. */
template <typename C, typename... A>
void registerConstructor(duk_context* ctx, const char* name)
{
    duk_push_c_function(ctx, &detail::constructorTrampoline<C, A...>, static_cast<duk_idx_t>(sizeof...(A)));
    pushPrototype(ctx, typeid(C));
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_global_string(ctx, name);
}

/** Stores the native object's script object as a global variable. */
template <typename T>
void registerGlobalObject(duk_context* ctx, const char* name, T* object)
{
    pushNativeObject(ctx, object);
    duk_put_global_string(ctx, name);
}

/** Pushes a new array holding the strings in order. */
void pushStringArray(duk_context* ctx, const std::vector<std::string>& strings);

// Calls from native code ----

/** Calls method name of the script object that pushSelf(ctx) pushes, with the arguments,
    protected. R is void, bool or std::string: a result of another kind fails the call ("Argument
    -1: expected bool, got ..." for bool). Throws DukErrorException with the "stack" text of what
    was thrown: "Method does not exist" (ReferenceError) when the property is undefined,
    "Property is not callable" (TypeError) when it is not a function. pushSelf may raise. */
template <typename R = void, typename Push, typename... A>
R safeCallMethodWith(duk_context* ctx, Push&& pushSelf, const char* name, const A&... args)
{
    static_assert(std::is_void_v<R> || std::is_same_v<R, std::string> || std::is_same_v<R, bool>);
    std::tuple<const A&...> arguments(args...);
    auto fn = [&](duk_context* c) -> duk_ret_t {
        pushSelf(c);
        duk_get_prop_string(c, -1, name);
        if (duk_is_undefined(c, -1))
            return duk_error(c, DUK_ERR_REFERENCE_ERROR, "Method does not exist");
        if (!duk_is_callable(c, -1))
            return duk_error(c, DUK_ERR_TYPE_ERROR, "Property is not callable");
        duk_dup(c, -2);
        std::apply([c](const auto&... a) { (detail::push(c, a), ...); }, arguments);
        duk_call_method(c, static_cast<duk_idx_t>(sizeof...(A)));
        if constexpr (std::is_same_v<R, std::string>)
        {
            if (!duk_is_string(c, -1))
                return duk_error(c, DUK_ERR_ERROR, "Argument %d: expected std::string, got %s", -1, typeName(c, -1));
        }
        else if constexpr (std::is_same_v<R, bool>)
        {
            if (!duk_is_boolean(c, -1))
                return duk_error(c, DUK_ERR_ERROR, "Argument %d: expected bool, got %s", -1, typeName(c, -1));
        }
        return 1;
    };
    if (!detail::protect(ctx, 0, fn))
    {
        std::string text = stackText(ctx);
        duk_pop(ctx);
        throw DukErrorException(std::move(text));
    }
    if constexpr (std::is_same_v<R, std::string>)
    {
        duk_size_t length = 0;
        const char* text = duk_get_lstring(ctx, -1, &length);
        std::string result(text, length);
        duk_pop(ctx);
        return result;
    }
    else if constexpr (std::is_same_v<R, bool>)
    {
        const bool result = duk_get_boolean(ctx, -1) != 0;
        duk_pop(ctx);
        return result;
    }
    else
        duk_pop(ctx);
}

/** safeCallMethodWith on the object's own script object (made with the prototype of its
    dynamic class when it has none yet). R is void or std::string. */
template <typename R = void, typename T, typename... A>
R pcallMethod(duk_context* ctx, T* object, const char* name, const A&... args)
{
    static_assert(std::is_void_v<R> || std::is_same_v<R, std::string>);
    return safeCallMethodWith<R>(ctx, [object](duk_context* c) { pushNativeObject(c, object, true); }, name, args...);
}
} // namespace Znt::ScriptBinding
