#pragma once

#include "xvStreamInfo.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
class xvDSP;
class xvParameterType;
struct xvEvent;

/** A four-character code packed big-endian, the first character in the highest byte
    (fourCC("grve") is 0x67727665). Keys of the keyed data exchange and group codes use it. */
constexpr std::int32_t fourCC(const char (&c)[5]) noexcept
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])));
}

/** Bits of the flags word that travels with each process call. Other bits are private to the
    node that sets them. */
namespace xvProcessFlags
{
inline constexpr std::uint64_t inputSilent = 0x1;      ///< caller: the input carries silence
inline constexpr std::uint64_t outputSilent = 0x2;     ///< node: it wrote nothing this call
inline constexpr std::uint64_t outputUnset = 0x4;      ///< caller: output holds no valid audio yet
inline constexpr std::uint64_t addChannel3 = 0x40;     ///< node: the patch adds channel 3 into 1 and 2
inline constexpr std::uint64_t channels3And4 = 0x100000;
inline constexpr std::uint64_t channel5 = 0x200000;
inline constexpr std::uint64_t channel6 = 0x400000;
inline constexpr std::uint64_t channels7And8 = 0x800000;

/** Channel count a host copies or mixes: from the highest channel bit, else 2. */
constexpr int channelCount(std::uint64_t flags) noexcept
{
    return (flags & channels7And8) ? 8 : (flags & channel6) ? 6 : (flags & channel5) ? 5 : (flags & channels3And4) ? 4 : 2;
}
} // namespace xvProcessFlags

/** Bits of the change mask of tempoChanged. */
namespace xvTempoChange
{
inline constexpr std::int32_t transportStopped = 0x02;
inline constexpr std::int32_t transportStarted = 0x04;
inline constexpr std::int32_t positionJumped = 0x08; ///< the double argument carries the jump in beats
inline constexpr std::int32_t tempo = 0x20;          ///< the stream information holds the new tempo
inline constexpr std::int32_t barLength = 0x40;
} // namespace xvTempoChange

/** Group codes of a parameter row besides 0 (no group) and section numbers from 1. */
namespace xvParameterGroup
{
inline constexpr std::int32_t button = fourCC("butn"); ///< momentary trigger, on/off value type
inline constexpr std::int32_t text = fourCC("text");   ///< text field exchanged by setData/getData
inline constexpr std::int32_t offset = fourCC("offs"); ///< offset parameter of the patch
} // namespace xvParameterGroup

/** One row of a node's static parameter table; the row of parameter i is the i-th row. */
struct xvParameterInfo
{
    const char* id;                ///< stable id, unique in the table, used for lookup and saved state
    const char* label;             ///< display name; may be null for text rows
    const xvParameterType* type;   ///< maps normalised values to plain values and text; null for text rows
    const char* description;       ///< tooltip text, or null
    std::int32_t index;            ///< equal to the row's position
    std::int32_t group;            ///< 0, a section number, or an xvParameterGroup code
    float defaultValue;            ///< normalised default, 0..1
    std::int32_t flags;            ///< 0, 2 or 3 as the table declares; nothing reads it
};

/** Whoever installed it hears of a node's parameter changes and releases. */
class xvObserver
{
public:
    /** Kinds of notify. */
    enum Kind : std::int32_t
    {
        released = 0,          ///< the node is being released (index -1)
        parameterSet = 1,      ///< a value was set (index, value)
        descriptionChanged = 3,
        voiceStarted = 5,      ///< data: the voice's 32-bit cost
        voiceEnded = 6,        ///< data: the 32-bit cost given back
        engineNotice = 8,      ///< a four-character code in the index argument
        partNameChanged = 131,
        assignmentChanged = 133 ///< 133 to 137: an assignment of source kind 0 to 4
    };

    virtual ~xvObserver() = default;
    /** data is null and size 0 unless the kind carries data. */
    virtual void notify(xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size, float value) = 0;
    virtual void idle() {}
};

/** Owner of DSP nodes; a node asks it for shared services by key. The defaults accept no data
    and answer every request with nothing, which is all the effect adapter needs. */
class xvDSP_Parent
{
public:
    virtual ~xvDSP_Parent() = default;

    /** Offers data under a key; true when it was taken. */
    virtual bool setData(std::int32_t key, const void* data, std::int64_t size);
    virtual bool isDataReady(std::int32_t key);
    /** The data under key with its size in bytes, or null with size 0 (outSize may be null). */
    virtual const void* getData(std::int32_t key, std::int64_t* outSize);
    /** A child asks its parent to set one of its parameters; a plain parent does nothing. */
    virtual void setChildParameter(xvDSP* child, std::int32_t index, float normalised);
};

/** A DSP node: every effect, synth engine, MIDI part, part and patch of the library.

    Threads: the host serialises setStreamInfo, setParameter and process on one node; the
    library takes no locks. A host applies parameter changes on the audio thread between blocks
    (never from another thread while process runs); idle runs on the main thread.

    The calling order hosts keep:
    1. Construct with (parent, stream information or null); every value holds its default.
    2. Fill the stream information: setSampleRate, block size, channels 2 and 2, setTempo
       (120 when the host has none).
    3. setStreamInfo with the record.
    4. Per block: when the host tempo changed, setTempo on the record, then tempoChanged(0x20,
       0.0); then process with a flags word that starts at 0.
    5. setParameter between blocks.
    6. On a rate change setSampleRate, then setStreamInfo; setStreamInfo again clears a node.
    7. idle on the main thread; 8. destroy (or release). */
class xvDSP : public xvDSP_Parent
{
public:
    xvDSP(xvDSP_Parent* parent, xvStreamInfo* info) noexcept;
    ~xvDSP() override;

    xvDSP(const xvDSP&) = delete;
    xvDSP& operator=(const xvDSP&) = delete;

    /** Tells the observer (kind 0, index -1), then destroys the node. */
    virtual void release();

    /** Stores info when it is not null and answers true. Nodes re-derive their rate-dependent
        state and clear their history here, so calling it again (with the same record or null)
        clears a node. May allocate. */
    virtual bool setStreamInfo(xvStreamInfo* info);
    /** mask holds xvTempoChange bits; positionChange is in beats. */
    virtual void tempoChanged(std::int32_t mask, double positionChange) noexcept;
    /** Renders frames (at most the block size) into each output channel from frame offset on,
        reading the inputs at the same positions (inputs and outputs may be the same buffers).
        flags holds xvProcessFlags bits. The base only honours outputUnset: it removes the bit
        and zeroes the range of the first min(output channels, 6) outputs. Never allocates. */
    virtual void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept;
    virtual void preProcess(float** in, float** out, std::int64_t frames) noexcept;
    virtual int processEvent(const xvEvent* event) noexcept;
    /** Forwards to processEvent; the patch checks the event's channel first. */
    virtual int processEventOnChannel(const xvEvent* event) noexcept;
    /** Main thread: passes on to the observer's idle. */
    virtual void idle();

    /** which 0: the primary count (main controls); which 1: the total count. */
    [[nodiscard]] virtual std::int64_t getCount(int which) const noexcept;
    /** Index of the row with this id (exact, case-sensitive), searching from hint when it is
        within the table and wrapping round; -1 for a null or unknown id. A caller walking a
        saved state in table order finds each id on the first comparison. */
    [[nodiscard]] virtual int findParameter(const char* id, int hint) const noexcept;
    /** Stores a normalised value and tells the observer (kind 1). Indices outside the table
        are ignored. */
    virtual void setParameter(std::int64_t index, float normalised) noexcept;
    [[nodiscard]] virtual std::int32_t getParameterGroup(std::int64_t index) const noexcept;
    /** The stored normalised value; 0 for an index outside the table. */
    [[nodiscard]] virtual float getParameter(std::int64_t index) const noexcept;
    /** Every value back to its row's default, without telling the observer. */
    virtual void resetParameters() noexcept;
    /** True for a time or rate parameter with a tempo-sync companion. */
    [[nodiscard]] virtual bool isTempoSyncable(std::int64_t index) const noexcept;
    /** The row of index, or null when the node has no table or the index is outside it.
        A node whose row depends on its own state returns a row of its own. */
    [[nodiscard]] virtual const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept;
    /** True for a parameter that currently has no effect. */
    [[nodiscard]] virtual bool isParameterHidden(std::int64_t index) const noexcept;
    /** A node may treat a full reset as setStreamInfo with its current record. */
    virtual void reset(bool full) noexcept;

    /** Stores the table and counts, allocates the values on the first call and sets every
        value to its row's default. Node constructors call it once. */
    void initParameters(const xvParameterInfo* table, std::int64_t primaryCount, std::int64_t totalCount);
    /** Sets one value to its row's default. */
    void initParameterFromTable(std::int64_t index) noexcept;
    /** Installs an observer; the node owns it from now on. */
    void setObserver(xvObserver* observer) noexcept;

    [[nodiscard]] xvDSP_Parent* getParent() const noexcept { return parent; }
    [[nodiscard]] xvStreamInfo* getStreamInfo() const noexcept { return streamInfo; }

protected:
    [[nodiscard]] bool isValidIndex(std::int64_t index) const noexcept { return index >= 0 && index < totalCount && index < valueCount; }

    xvDSP_Parent* parent;                     ///< not owned; may be null
    xvStreamInfo* streamInfo;                 ///< shared with the host; not owned
    std::unique_ptr<float[]> values;          ///< one normalised value per parameter
    std::int64_t valueCount = 0;              ///< size of values (fixed by the first initParameters)
    const xvParameterInfo* table = nullptr;   ///< static, shared by every instance
    std::int64_t primaryCount = 0;
    std::int64_t totalCount = 0;
    std::unique_ptr<xvObserver> observer;
};
} // namespace Olvex::J5M
