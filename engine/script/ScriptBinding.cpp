#include "engine/script/ScriptBinding.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <unordered_map>

namespace Znt::ScriptBinding
{
namespace
{
/** Length of the UTF-8 sequence at text[i] (an encoded surrogate included), 0 when none starts there. */
std::size_t sequenceLength(std::string_view text, std::size_t i) noexcept
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        n = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        n = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // past U+10FFFF
    }
    else
        return 0;
    if (text.size() - i < n || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return n;
}

/** Index of the first byte that starts no sequence, text.size() when none does. */
std::size_t firstMalformed(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size())
    {
        if (static_cast<unsigned char>(text[i]) < 0x80)
        {
            ++i;
            continue;
        }
        const std::size_t n = sequenceLength(text, i);
        if (n == 0)
            return i;
        i += n;
    }
    return i;
}
constexpr const char* kHomeThreadKey = "dukglue_home_thread";

struct Entry
{
    std::uint32_t slot;
    DetachOnFree* lifetime;
};

/** The layer's native state of one heap: the address map, the class records and the bound
    callables. Reached through the stash entry "dukglue_ref_map". */
struct HeapState
{
    duk_context* home = nullptr; // a context kept alive by the stash for the heap's life
    std::unordered_map<const void*, Entry> map;
    std::deque<ClassRecord> records; // stable addresses: prototypes point at them
    std::vector<std::unique_ptr<detail::CallableRecordBase>> callables;
};
} // namespace

struct RegistryAccess
{
    static void add(DetachOnFree& object, duk_context* home, void* address)
    {
        object.registrations.push_back({home, address});
    }
    static void remove(DetachOnFree& object, duk_context* home) noexcept
    {
        auto& r = object.registrations;
        r.erase(std::remove_if(r.begin(), r.end(), [home](const auto& x) { return x.heap == home; }), r.end());
    }
    static std::vector<DetachOnFree::Registration> take(DetachOnFree& object) noexcept
    {
        return std::exchange(object.registrations, {});
    }
};

namespace
{
/** Every heap that has layer state, for invalidateEverywhere. Main thread. */
std::vector<HeapState*>& liveHeaps()
{
    static std::vector<HeapState*> heaps;
    return heaps;
}

void forgetHeap(HeapState* state) noexcept
{
    auto& heaps = liveHeaps();
    heaps.erase(std::remove(heaps.begin(), heaps.end(), state), heaps.end());
}

thread_local duk_context* currentCall = nullptr;

void forgetRegistrations(HeapState& state) noexcept
{
    for (auto& [address, entry] : state.map)
        if (entry.lifetime != nullptr)
            RegistryAccess::remove(*entry.lifetime, state.home);
    state.map.clear();
}

duk_ret_t finalizeRefMap(duk_context* ctx)
{
    duk_get_prop_string(ctx, 0, "ptr");
    auto* state = static_cast<HeapState*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    if (state != nullptr)
    {
        forgetRegistrations(*state);
        forgetHeap(state);
        delete state;
        duk_push_pointer(ctx, nullptr);
        duk_put_prop_string(ctx, 0, "ptr");
    }
    return 0;
}

/** The heap's state, or null when none was made yet. */
HeapState* findState(duk_context* ctx) noexcept
{
    if (ctx == nullptr)
        return nullptr;
    duk_push_heap_stash(ctx);
    HeapState* state = nullptr;
    if (duk_get_prop_string(ctx, -1, kRefMapKey) != 0)
    {
        duk_get_prop_string(ctx, -1, "ptr");
        state = static_cast<HeapState*>(duk_get_pointer(ctx, -1));
        duk_pop(ctx);
    }
    duk_pop_2(ctx);
    return state;
}

HeapState& getState(duk_context* ctx)
{
    if (HeapState* existing = findState(ctx))
        return *existing;
    auto owned = std::make_unique<HeapState>();
    owned->home = ctx;
    liveHeaps().reserve(liveHeaps().size() + 1); // so the push below cannot throw
    duk_push_heap_stash(ctx);
    duk_push_current_thread(ctx);
    duk_put_prop_string(ctx, -2, kHomeThreadKey);
    duk_push_object(ctx);
    duk_push_c_function(ctx, finalizeRefMap, 1);
    duk_set_finalizer(ctx, -2);
    HeapState* state = owned.release();
    liveHeaps().push_back(state);
    duk_push_pointer(ctx, state);
    duk_put_prop_string(ctx, -2, "ptr");
    duk_put_prop_string(ctx, -2, kRefMapKey);
    duk_pop(ctx);
    return *state;
}

const ClassRecord* recordOfTop(duk_context* ctx) noexcept
{
    duk_get_prop_string(ctx, -1, kTypeInfoKey);
    auto* record = static_cast<const ClassRecord*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return record;
}

void pushPrototypeArray(duk_context* ctx)
{
    duk_push_heap_stash(ctx);
    if (duk_get_prop_string(ctx, -1, kPrototypesKey) == 0)
    {
        duk_pop(ctx);
        duk_push_array(ctx);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, kPrototypesKey);
    }
    duk_remove(ctx, -2);
}

/** Prototype of type (pushed) and its record, or null with nothing pushed. */
const ClassRecord* findPrototype(duk_context* ctx, std::type_index type)
{
    pushPrototypeArray(ctx);
    const auto length = static_cast<std::int64_t>(duk_get_length(ctx, -1));
    std::int64_t low = 0, high = length - 1;
    while (low <= high)
    {
        const std::int64_t middle = low + (high - low) / 2;
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(middle));
        const ClassRecord* record = recordOfTop(ctx);
        if (record != nullptr && record->identity == type)
        {
            duk_remove(ctx, -2);
            return record;
        }
        duk_pop(ctx);
        if (record != nullptr && record->identity < type)
            low = middle + 1;
        else
            high = middle - 1;
    }
    duk_pop(ctx);
    return nullptr;
}

bool chainHolds(const ClassRecord* record, std::type_index type) noexcept
{
    for (int guard = 0; record != nullptr && guard < 256; record = record->base, ++guard)
        if (record->identity == type)
            return true;
    return false;
}
} // namespace

// DetachOnFree ----

DetachOnFree::~DetachOnFree() { detachFromScripts(); }

void DetachOnFree::detachFromScripts() noexcept
{
    for (const auto& r : RegistryAccess::take(*this))
        invalidateNativeObject(r.heap, r.address);
}

// Registry ----

bool isScriptText(std::string_view text) noexcept
{
    return firstMalformed(text) == text.size();
}

std::string scriptText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size())
    {
        const std::size_t n = sequenceLength(text, i);
        if (n == 0)
        {
            out += "\xEF\xBF\xBD";
            ++i;
        }
        else
        {
            out.append(text.data() + i, n);
            i += n;
        }
    }
    return out;
}

void pushText(duk_context* ctx, std::string_view text)
{
    if (firstMalformed(text) == text.size())
        duk_push_lstring(ctx, text.data(), text.size());
    else
    {
        const std::string fixed = scriptText(text);
        duk_push_lstring(ctx, fixed.data(), fixed.size());
    }
}

void pushRefArray(duk_context* ctx)
{
    duk_push_heap_stash(ctx);
    if (duk_get_prop_string(ctx, -1, kRefArrayKey) == 0)
    {
        duk_pop(ctx);
        duk_push_array(ctx);
        duk_push_uint(ctx, 0);
        duk_put_prop_index(ctx, -2, 0);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, kRefArrayKey);
    }
    duk_remove(ctx, -2);
}

void registerNativeObject(duk_context* ctx, void* address, DetachOnFree* lifetime)
{
    if (address == nullptr)
        return;
    HeapState& state = getState(ctx);
    pushRefArray(ctx);
    duk_get_prop_index(ctx, -1, 0);
    const std::uint32_t head = duk_get_uint(ctx, -1);
    duk_pop(ctx);
    std::uint32_t slot;
    if (head != 0)
    {
        duk_get_prop_index(ctx, -1, head);
        const std::uint32_t next = duk_get_uint(ctx, -1);
        duk_pop(ctx);
        duk_push_uint(ctx, next);
        duk_put_prop_index(ctx, -2, 0);
        slot = head;
    }
    else
        slot = static_cast<std::uint32_t>(duk_get_length(ctx, -1));

    bool stored = true;
    try
    {
        state.map[address] = Entry{slot, lifetime};
        if (lifetime != nullptr)
            RegistryAccess::add(*lifetime, state.home, address);
    }
    catch (...)
    {
        stored = false;
    }
    if (!stored)
    {
        state.map.erase(address);
        duk_pop(ctx);
        (void)duk_error(ctx, DUK_ERR_RANGE_ERROR, "out of memory");
        return;
    }
    duk_dup(ctx, -2);
    duk_put_prop_index(ctx, -2, slot);
    duk_pop(ctx);
}

void invalidateNativeObject(duk_context* ctx, const void* address) noexcept
{
    HeapState* state = address != nullptr ? findState(ctx) : nullptr;
    if (state == nullptr)
        return;
    const auto it = state->map.find(address);
    if (it == state->map.end())
        return;
    const Entry entry = it->second;
    state->map.erase(it);
    if (entry.lifetime != nullptr)
        RegistryAccess::remove(*entry.lifetime, state->home);

    pushRefArray(ctx);
    duk_get_prop_index(ctx, -1, entry.slot);
    if (duk_is_object(ctx, -1))
    {
        duk_push_undefined(ctx);
        duk_put_prop_string(ctx, -2, kObjPtrKey);
    }
    duk_pop(ctx);
    duk_get_prop_index(ctx, -1, 0);
    const std::uint32_t head = duk_get_uint(ctx, -1);
    duk_pop(ctx);
    duk_push_uint(ctx, head);
    duk_put_prop_index(ctx, -2, entry.slot);
    duk_push_uint(ctx, entry.slot);
    duk_put_prop_index(ctx, -2, 0);
    duk_pop(ctx);
}

std::uint32_t getSlot(duk_context* ctx, const void* address)
{
    HeapState* state = findState(ctx);
    if (state == nullptr)
        return 0;
    const auto it = state->map.find(address);
    return it == state->map.end() ? 0 : it->second.slot;
}

std::size_t getRefArrayLength(duk_context* ctx)
{
    pushRefArray(ctx);
    const std::size_t length = duk_get_length(ctx, -1);
    duk_pop(ctx);
    return length;
}

void pushNativeObject(duk_context* ctx, void* address, std::type_index dynamicType, std::type_index declaredType,
                      DetachOnFree* lifetime, bool createDynamic)
{
    if (address == nullptr)
    {
        duk_push_null(ctx);
        return;
    }
    HeapState& state = getState(ctx);
    if (const auto it = state.map.find(address); it != state.map.end())
    {
        if (it->second.lifetime == nullptr && lifetime != nullptr)
        {
            RegistryAccess::add(*lifetime, state.home, address);
            it->second.lifetime = lifetime;
        }
        pushRefArray(ctx);
        duk_get_prop_index(ctx, -1, it->second.slot);
        duk_remove(ctx, -2);
        return;
    }
    duk_push_object(ctx);
    duk_push_pointer(ctx, address);
    duk_put_prop_string(ctx, -2, kObjPtrKey);
    const ClassRecord* record = createDynamic ? pushPrototype(ctx, dynamicType) : findPrototype(ctx, dynamicType);
    if (record == nullptr)
        record = pushPrototype(ctx, declaredType);
    duk_set_prototype(ctx, -2);
    // The class travels on the object itself, so a script that swaps its prototype cannot make
    // it pass for another class.
    duk_push_pointer(ctx, const_cast<ClassRecord*>(record));
    duk_put_prop_string(ctx, -2, kTypeInfoKey);
    registerNativeObject(ctx, address, lifetime);
}

// Prototypes ----

bool findAndPushPrototype(duk_context* ctx, std::type_index type) { return findPrototype(ctx, type) != nullptr; }

const ClassRecord* pushPrototype(duk_context* ctx, std::type_index type)
{
    if (const ClassRecord* existing = findPrototype(ctx, type))
        return existing;
    HeapState& state = getState(ctx);
    const ClassRecord* record = &state.records.emplace_back(ClassRecord{type, nullptr});
    duk_push_object(ctx);
    duk_push_pointer(ctx, const_cast<ClassRecord*>(record));
    duk_put_prop_string(ctx, -2, kTypeInfoKey);
    insertPrototype(ctx, record);
    return record;
}

void insertPrototype(duk_context* ctx, const ClassRecord* record)
{
    pushPrototypeArray(ctx);
    auto index = static_cast<std::int64_t>(duk_get_length(ctx, -1)) - 1;
    for (; index >= 0; --index)
    {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(index));
        const ClassRecord* other = recordOfTop(ctx);
        if (other != nullptr && !(record->identity < other->identity))
        {
            duk_pop(ctx);
            break;
        }
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(index + 1)); // moves up one
    }
    duk_dup(ctx, -2);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(index + 1));
    duk_pop(ctx);
}

void setBaseClass(duk_context* ctx, std::type_index base, std::type_index derived)
{
    const ClassRecord* baseRecord = pushPrototype(ctx, base);
    const ClassRecord* derivedRecord = pushPrototype(ctx, derived);
    const_cast<ClassRecord*>(derivedRecord)->base = baseRecord;
    duk_dup(ctx, -2);
    duk_set_prototype(ctx, -2);
    duk_pop_2(ctx);
}

std::vector<std::type_index> getPrototypeOrder(duk_context* ctx)
{
    std::vector<std::type_index> order;
    pushPrototypeArray(ctx);
    const auto length = static_cast<duk_uarridx_t>(duk_get_length(ctx, -1));
    for (duk_uarridx_t i = 0; i < length; ++i)
    {
        duk_get_prop_index(ctx, -1, i);
        if (const ClassRecord* record = recordOfTop(ctx))
            order.push_back(record->identity);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    return order;
}

// Heap ----

void releaseHeap(duk_context* ctx) noexcept
{
    HeapState* state = findState(ctx);
    if (state == nullptr)
        return;
    forgetRegistrations(*state);
    duk_push_heap_stash(ctx);
    if (duk_get_prop_string(ctx, -1, kRefMapKey) != 0)
    {
        duk_push_pointer(ctx, nullptr);
        duk_put_prop_string(ctx, -2, "ptr");
    }
    duk_pop_2(ctx);
    forgetHeap(state);
    delete state;
}

void destroyHeap(duk_context* ctx) noexcept
{
    if (ctx == nullptr)
        return;
    releaseHeap(ctx);
    duk_destroy_heap(ctx);
}

const char* typeName(duk_context* ctx, duk_idx_t index) noexcept
{
    switch (duk_get_type(ctx, index))
    {
    case DUK_TYPE_NONE: return "none";
    case DUK_TYPE_UNDEFINED: return "undefined";
    case DUK_TYPE_NULL: return "null";
    case DUK_TYPE_BOOLEAN: return "boolean";
    case DUK_TYPE_NUMBER: return "number";
    case DUK_TYPE_STRING: return "string";
    case DUK_TYPE_OBJECT: return "object";
    case DUK_TYPE_BUFFER: return "buffer";
    case DUK_TYPE_POINTER: return "pointer";
    case DUK_TYPE_LIGHTFUNC: return "lightfunc";
    default: return "unknown";
    }
}

std::string stackText(duk_context* ctx)
{
    duk_dup_top(ctx);
    auto fn = [](duk_context* c) -> duk_ret_t {
        if (duk_is_null_or_undefined(c, -1))
            duk_push_undefined(c);
        else
            duk_get_prop_string(c, -1, "stack"); // a getter may run: protected
        duk_to_string(c, -1);
        return 1;
    };
    std::string text = "undefined";
    if (detail::protect(ctx, 1, fn))
    {
        duk_size_t length = 0;
        const char* s = duk_get_lstring(ctx, -1, &length);
        if (s != nullptr)
            text.assign(s, length);
    }
    duk_pop(ctx);
    return text;
}

void pushStringArray(duk_context* ctx, const std::vector<std::string>& strings) { detail::push(ctx, strings); }

duk_context* currentContext() noexcept { return currentCall; }

void invalidateEverywhere(const void* address) noexcept
{
    if (address == nullptr)
        return;
    const auto& heaps = liveHeaps();
    for (std::size_t i = 0; i < heaps.size(); ++i) // a detach neither adds nor removes heaps
        invalidateNativeObject(heaps[i]->home, address);
}

// Bound calls ----

namespace detail
{
void Failure::set(Kind k, const char* format, ...) noexcept
{
    kind = k;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
}

duk_ret_t raise(duk_context* ctx, const Failure& failure)
{
    switch (failure.kind)
    {
    case Failure::Kind::rethrow: return duk_throw(ctx);
    case Failure::Kind::typeError: return duk_error(ctx, DUK_ERR_TYPE_ERROR, "%s", failure.message);
    case Failure::Kind::referenceError: return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "%s", failure.message);
    default: return duk_error(ctx, DUK_ERR_ERROR, "%s", failure.message);
    }
}

duk_context* swapCurrentContext(duk_context* ctx) noexcept { return std::exchange(currentCall, ctx); }

void adoptRecord(duk_context* ctx, CallableRecordBase* record)
{
    std::unique_ptr<CallableRecordBase> owned(record);
    getState(ctx).callables.push_back(std::move(owned));
}

void* readThis(duk_context* ctx, std::type_index type, Failure& failure) noexcept
{
    void* address = nullptr;
    bool ofClass = false;
    duk_push_this(ctx);
    if (duk_is_object(ctx, -1))
    {
        duk_get_prop_string(ctx, -1, kObjPtrKey);
        address = duk_is_pointer(ctx, -1) ? duk_get_pointer(ctx, -1) : nullptr;
        duk_pop(ctx);
        if (address != nullptr)
            ofClass = chainHolds(recordOfTop(ctx), type);
    }
    duk_pop(ctx);
    if (address == nullptr || !ofClass)
    {
        failure.set(Failure::Kind::error, "Invalid native object for 'this'");
        return nullptr;
    }
    return address;
}

void* readCurrentFunctionPointer(duk_context* ctx, const char* key) noexcept
{
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, key);
    void* pointer = duk_is_pointer(ctx, -1) ? duk_get_pointer(ctx, -1) : nullptr;
    duk_pop_2(ctx);
    return pointer;
}

bool readNativeObject(duk_context* ctx, duk_idx_t index, int position, std::type_index type, void*& out,
                      Failure& failure) noexcept
{
    out = nullptr;
    if (duk_is_null(ctx, index))
        return true;
    if (!duk_is_object(ctx, index))
    {
        failure.set(Failure::Kind::error, "Argument %d: expected native object, got %s", position,
                    typeName(ctx, index));
        return false;
    }
    duk_get_prop_string(ctx, index, kTypeInfoKey);
    const bool hasRecord = duk_is_pointer(ctx, -1) != 0;
    auto* record = static_cast<const ClassRecord*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    if (!hasRecord)
    {
        failure.set(Failure::Kind::error, "Argument %d: expected native object (missing type_info)", position);
        return false;
    }
    if (!chainHolds(record, type))
    {
        failure.set(Failure::Kind::error, "Argument %d: wrong type of native object", position);
        return false;
    }
    duk_get_prop_string(ctx, index, kObjPtrKey);
    void* address = duk_is_pointer(ctx, -1) ? duk_get_pointer(ctx, -1) : nullptr;
    duk_pop(ctx);
    if (address == nullptr)
    {
        failure.set(Failure::Kind::error, "Argument %d: invalid native object.", position);
        return false;
    }
    out = address;
    return true;
}

bool pushArrayElement(duk_context* ctx, duk_idx_t index, duk_uarridx_t i) noexcept
{
    struct Read
    {
        duk_idx_t array;
        duk_uarridx_t element;
        duk_ret_t operator()(duk_context* c) const
        {
            duk_get_prop_index(c, array, element);
            return 1;
        }
    } read{duk_normalize_index(ctx, index), i};
    return protect(ctx, 0, read);
}

bool attachConstructed(duk_context* ctx, void* address, std::type_index type, DetachOnFree* lifetime,
                       Failure& f) noexcept
{
    struct Attach
    {
        void* address;
        std::type_index type;
        DetachOnFree* lifetime;
        duk_ret_t operator()(duk_context* c) const
        {
            duk_push_this(c);
            duk_push_pointer(c, address);
            duk_put_prop_string(c, -2, kObjPtrKey);
            const ClassRecord* record = pushPrototype(c, type);
            duk_pop(c);
            duk_push_pointer(c, const_cast<ClassRecord*>(record));
            duk_put_prop_string(c, -2, kTypeInfoKey);
            registerNativeObject(c, address, lifetime);
            return 1;
        }
    } attach{address, type, lifetime};
    if (protect(ctx, 0, attach))
    {
        duk_pop(ctx);
        return true;
    }
    f.kind = Failure::Kind::rethrow;
    return false;
}

void pushBoundFunction(duk_context* ctx, duk_c_function function, duk_idx_t nargs, const char* key, void* pointer)
{
    duk_push_c_function(ctx, function, nargs);
    duk_push_pointer(ctx, pointer);
    duk_put_prop_string(ctx, -2, key);
}

void putOnPrototype(duk_context* ctx, std::type_index type, const char* name)
{
    pushPrototype(ctx, type);
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, name);
    duk_pop(ctx);
}

namespace
{
duk_ret_t missingAccessor(duk_context* ctx)
{
    return duk_error(ctx, DUK_ERR_TYPE_ERROR, "Property does not have getter or setter.");
}
} // namespace

void defineAccessor(duk_context* ctx, std::type_index type, const char* name, bool hasGetter, bool hasSetter)
{
    // stack: getter, setter
    if (!hasGetter)
    {
        duk_push_c_function(ctx, missingAccessor, 0);
        duk_replace(ctx, -3);
    }
    if (!hasSetter)
    {
        duk_push_c_function(ctx, missingAccessor, 1);
        duk_replace(ctx, -2);
    }
    pushPrototype(ctx, type);          // getter, setter, proto
    duk_push_string(ctx, name);        // getter, setter, proto, key
    duk_pull(ctx, -4);                 // setter, proto, key, getter
    duk_pull(ctx, -4);                 // proto, key, getter, setter
    duk_def_prop(ctx, -4,
                 DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_CLEAR_CONFIGURABLE |
                     DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_FORCE);
    duk_pop(ctx);
}
} // namespace detail
} // namespace Znt::ScriptBinding
