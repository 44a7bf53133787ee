#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// The patch's shared voice pool, its users and the voice record.
//
// Spellings used by the engines' documents, with the name built here:
//   freeVoice -> returnVoice                 freeAllVoices -> releaseAllVoices
//   setLevelOffset -> setPriorityBase        pool level -> stealLevel
//   stamped / released byte -> started       age -> startStamp
//   J5VoiceManager::allocate -> allocateVoice   J5VoiceManager::free -> freeVoice
//   J5VoiceManager::stealQuietest -> freeQuietestVoice   setLimit -> setVoiceLimit
// The engine spellings on J5VoiceUser are kept as forwarding members.

namespace Olvex::J5M
{
class J5VoiceManager;
class J5VoiceUser;

/** The record at the start of every pooled voice block. Engines derive their voice classes from
    it and rebuild the block as their own type each time they receive it (adopt). */
class J5Voice
{
public:
    J5Voice() noexcept = default;
    virtual ~J5Voice() = default;

    J5Voice(const J5Voice&) = delete;
    J5Voice& operator=(const J5Voice&) = delete;

    /** The voice's most recent output samples, for click-free removal. */
    [[nodiscard]] virtual float getLastOutputLeft() const noexcept { return lastOutputLeft; }
    [[nodiscard]] virtual float getLastOutputRight() const noexcept { return lastOutputRight; }

    /** Rebuilds this block as the engine voice type T (default-constructed), carrying the pool's
        fields over; the pool's lists keep pointing at the same address. voiceSize is the pool's
        block size: null when T does not fit, so an engine never writes past its block. */
    template <typename T>
    T* adopt(std::size_t voiceSize) noexcept
    {
        static_assert(std::is_base_of_v<J5Voice, T> && std::is_nothrow_default_constructible_v<T>);
        static_assert(alignof(T) <= 32, "pool blocks are 32-byte aligned");
        if (sizeof(T) > voiceSize)
            return nullptr;
        Header h = saveHeader();
        this->~J5Voice(); // virtual: ends whichever engine voice lived here
        T* t = ::new (static_cast<void*>(this)) T();
        t->restoreHeader(h);
        return t;
    }

    // Fields, in the pool's order ----
    std::int32_t state = 0;          ///< 4 when a user receives the voice; engines keep their own (0 = idle)
    float stealLevel = 0.0f;         ///< the pool and the patch take the lowest; 999999.875 until rendered
    float priority = 0.0f;           ///< the patch's registration result plus the user's priority base
    J5Voice* nextOfUser = nullptr;   ///< the user's list, newest first
    J5Voice* nextOfHost = nullptr;   ///< the patch-wide list, newest first
    J5VoiceUser* owner = nullptr;    ///< null while free
    std::int32_t poolIndex = 0;      ///< 0..63
    float lastOutputLeft = 0.0f;
    float lastOutputRight = 0.0f;
    std::int32_t group = 0;          ///< set by the patch at registration
    float level = 0.0f;              ///< the voice-slot base's level (1.0 at start)
    std::int32_t note = 0;           ///< the sounding key
    std::int32_t cost = 0;           ///< voice cost granted for this voice; given back once (then 0)
    std::int32_t voiceId = 0;        ///< 0..63, from the voice-slot base
    std::int32_t startStamp = 0;     ///< start number (age)
    std::uint8_t started = 0;        ///< 0 when received, 1 once the start is stamped

private:
    struct Header
    {
        std::int32_t state;
        float stealLevel, priority;
        J5Voice *nextOfUser, *nextOfHost;
        J5VoiceUser* owner;
        std::int32_t poolIndex, group;
    };
    [[nodiscard]] Header saveHeader() const noexcept
    {
        return {state, stealLevel, priority, nextOfUser, nextOfHost, owner, poolIndex, group};
    }
    void restoreHeader(const Header& h) noexcept
    {
        state = h.state;
        stealLevel = h.stealLevel;
        priority = h.priority;
        nextOfUser = h.nextOfUser;
        nextOfHost = h.nextOfHost;
        owner = h.owner;
        poolIndex = h.poolIndex;
        group = h.group;
    }
};

/** What the pool's users need of the patch: the pool, and the patch-wide voice list. */
class J5VoiceHost
{
public:
    virtual ~J5VoiceHost() = default;
    [[nodiscard]] virtual J5VoiceManager* getVoicePool() noexcept = 0;
    /** Puts the voice at the front of the patch list, applies groups and limits (it may take
        other voices away through their owners' stealVoice) and answers the priority number. */
    virtual std::int32_t registerVoice(J5Voice* voice, std::int32_t group) noexcept = 0;
    virtual void unregisterVoice(J5Voice* voice) noexcept = 0;
};

/** The patch's pool of preallocated voices (at most 64). Every operation after construction
    relinks fixed slots only: audio thread, no allocation, no locks. */
class J5VoiceManager
{
public:
    static constexpr int maxVoices = 64;
    /** The level a voice gets when handed out: above any rendered level, so it is taken last. */
    static constexpr float unrenderedLevel = 999999.875f;

    /** Builds count voices (capped at 64) of voiceSize bytes rounded up to 32. Main thread. */
    J5VoiceManager(std::size_t voiceSize, std::size_t voiceCount);
    virtual ~J5VoiceManager();

    J5VoiceManager(const J5VoiceManager&) = delete;
    J5VoiceManager& operator=(const J5VoiceManager&) = delete;

    /** A free voice while the limit allows, else the active voice with the lowest stealLevel
        (ties to the front of the active list), taken from its owner through removeVoice. Null
        only when nothing is free or active. */
    J5Voice* allocateVoice(J5VoiceUser* user) noexcept;
    /** Puts an active voice back on the free list. */
    void freeVoice(J5Voice* voice) noexcept;
    /** Gives up the active voice with the lowest stealLevel: through its owner's stealVoice when
        viaOwner, else through removeVoice and freeing here. */
    void freeQuietestVoice(bool viaOwner) noexcept;
    /** The quietest of a user list (unweighted) or of the patch list (weighted by 1.0, 0.9, ...
        per step); only voices with state above 0 replace the candidate `first`. */
    static J5Voice* findQuietestVoice(J5Voice* first, bool weighted) noexcept;

    void setVoiceLimit(std::int32_t n) noexcept;
    [[nodiscard]] std::int32_t getVoiceLimit() const noexcept { return voiceLimit; }
    [[nodiscard]] std::int32_t getActiveVoiceCount() const noexcept { return activeCount; }
    [[nodiscard]] std::size_t getVoiceSize() const noexcept { return voiceSize; }
    [[nodiscard]] std::size_t getVoiceCount() const noexcept { return voiceCount; }
    /** Voice i of the pool (0 <= i < count), for tests and the patch. */
    [[nodiscard]] J5Voice* voiceAt(std::size_t i) const noexcept { return i < voiceCount ? entries[i].voice : nullptr; }

    // Engine spellings ----
    J5Voice* allocate(J5VoiceUser* user) noexcept { return allocateVoice(user); }
    void free(J5Voice* voice) noexcept { freeVoice(voice); }
    void stealQuietest(bool steal) noexcept { freeQuietestVoice(steal); }
    void setLimit(std::int32_t n) noexcept { setVoiceLimit(n); }

private:
    struct Entry
    {
        J5Voice* voice = nullptr;
        J5VoiceUser* owner = nullptr;
        int next = -1;
        int prev = -1;
    };
    [[nodiscard]] int quietestActive() const noexcept;
    void unlinkActive(int i) noexcept;
    void pushActive(int i) noexcept;

    std::size_t voiceSize;
    std::size_t voiceCount;
    Entry entries[maxVoices];
    int freeList = -1;
    int activeList = -1;
    std::int32_t activeCount = 0;
    std::int32_t voiceLimit;
    std::int32_t requestedLimit;
    std::int32_t maxLimit;
};

/** One client of the shared pool: holds its voices in a list, newest first. Audio thread. */
class J5VoiceUser
{
public:
    J5VoiceUser() noexcept = default;
    /** Gives every held voice back. */
    virtual ~J5VoiceUser();

    J5VoiceUser(const J5VoiceUser&) = delete;
    J5VoiceUser& operator=(const J5VoiceUser&) = delete;

    /** Adds the voice's last outputs to outputSum (two floats) when given; when the voice is in
        this list, unregisters and unlinks it and lowers the count. The pool slot stays active:
        the pool is handing it to another user. */
    virtual void removeVoice(J5Voice* voice, float* outputSum) noexcept;
    /** Adds the last outputs to outputSum when given, unlinks the voice and returns it. */
    virtual void stealVoice(J5Voice* voice, float* outputSum) noexcept;
    virtual void stealStartedVoice(J5Voice* voice, float* outputSum) noexcept;
    /** Stores the host, takes its pool and starts with an empty list. */
    virtual void attach(J5VoiceHost* voiceHost) noexcept;
    /** Returns every voice, front first. */
    virtual void releaseAllVoices() noexcept;
    /** A new voice at the front of the list (state 4, registered, started 0): at the own limit
        the quietest own voice is taken away first. Null without a pool or when the pool has no
        voice to give. */
    virtual J5Voice* allocateVoice(std::int32_t group, float* outputSum) noexcept;
    /** Unregisters and frees a voice the caller has already unlinked; lowers the count. */
    virtual void returnVoice(J5Voice* voice) noexcept;
    /** A new voice (allocateVoice) rebuilt as the engine voice T (J5Voice::adopt). When the
        pool's blocks are too small for T, the voice goes back unplayed and the answer is null,
        as it is without a pool or a voice to give. */
    template <typename T>
    T* allocateVoiceAs(std::int32_t group = 0, float* outputSum = nullptr) noexcept
    {
        J5Voice* raw = allocateVoice(group, outputSum);
        if (!raw)
            return nullptr;
        T* v = pool ? raw->adopt<T>(pool->getVoiceSize()) : nullptr;
        if (!v)
        {
            unlinkVoice(raw);
            returnVoice(raw);
        }
        return v;
    }
    /** Own cap on voices; 0 = none. */
    virtual void setVoiceLimit(std::int32_t n) noexcept { voiceLimit = n; }
    virtual void setPriorityBase(std::int32_t n) noexcept { priorityBase = n; }

    void moveVoiceToFront(J5Voice* voice) noexcept;
    /** Takes the voice out of this list; false when it is not there. */
    bool unlinkVoice(J5Voice* voice) noexcept;
    /** True when the voice is in this list. */
    [[nodiscard]] bool owns(const J5Voice* voice) const noexcept
    {
        for (const J5Voice* v = voices; v; v = v->nextOfUser)
            if (v == voice)
                return true;
        return false;
    }

    [[nodiscard]] J5Voice* firstVoice() const noexcept { return voices; }
    [[nodiscard]] std::int32_t getVoiceCount() const noexcept { return voiceCount; }
    [[nodiscard]] J5VoiceManager* getPool() const noexcept { return pool; }
    [[nodiscard]] J5VoiceHost* getHost() const noexcept { return host; }

    // Engine spellings ----
    void freeVoice(J5Voice* voice) noexcept { returnVoice(voice); }
    void freeAllVoices() noexcept { releaseAllVoices(); }
    void setLevelOffset(std::int32_t n) noexcept { setPriorityBase(n); }

protected:
    J5VoiceHost* host = nullptr;
    J5VoiceManager* pool = nullptr;
    J5Voice* voices = nullptr;
    std::int32_t voiceCount = 0;
    std::int32_t voiceLimit = 0;
    std::int32_t priorityBase = 1;
};
} // namespace Olvex::J5M
