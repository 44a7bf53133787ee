#pragma once

// The VST 2.4-style effect interface spoken between the host bridge and the engine.
// Both ends are ours: the values below only have to agree with each other, and this header is
// the one place that defines them. Records keep the classic 64-bit layouts (checked below).

#include <cstddef>
#include <cstdint>
#include <memory>

//==============================================================================
// Basic types

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstInt64 = std::int64_t;
/** Integer wide enough to carry a pointer. */
using VstIntPtr = std::intptr_t;

/** Four-character code, first character in the top byte: vstFourCC("VstP") == 0x56737450. */
constexpr VstInt32 vstFourCC(const char (&text)[5]) noexcept
{
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24)
                                 | (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16)
                                 | (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8)
                                 | static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])));
}

/** Interface version reported by both sides. */
constexpr VstInt32 kVstVersion = 2400;

/** AEffect::magic of a live effect. */
constexpr VstInt32 kEffectMagic = vstFourCC("VstP");

/** Four-character code from four characters, first in the most significant byte:
    fourcc('Z', 'N', 'T', '?') == 0x5A4E543F. */
constexpr std::uint32_t fourcc(char a, char b, char c, char d) noexcept
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24)
           | (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16)
           | (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8)
           | static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

//==============================================================================
// Text limits: buffer sizes in bytes, terminating zero included.

constexpr int kVstMaxProgNameLen = 24;    ///< program names: 23 characters and a zero
constexpr int kVstMaxParamStrLen = 8;     ///< parameter name, label and display texts
constexpr int kVstMaxEffectNameLen = 32;  ///< effect name
constexpr int kVstMaxVendorStrLen = 64;   ///< vendor string
constexpr int kVstMaxProductStrLen = 64;  ///< product string
constexpr int kVstMaxLabelLen = 64;       ///< pin and parameter-property labels
constexpr int kVstMaxShortLabelLen = 8;   ///< short labels
constexpr int kVstMaxCategLabelLen = 24;  ///< parameter category labels
constexpr int kVstMaxSpeakerNameLen = 64; ///< speaker names

/** Copies at most bufferSize - 1 bytes of source into buffer and terminates it with a zero.
    A null source copies the empty text; a null buffer or a size below 1 copies nothing.
    Returns the number of characters copied. */
int vstCopyText(char* buffer, const char* source, int bufferSize) noexcept;

//==============================================================================
// The effect record

struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                          float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                            float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

/** The entry function of an in-process plug-in: builds the effect and returns its record. */
using VstPluginEntryProc = AEffect* (*)(audioMasterCallback host);

/** What the host sees of one effect instance. */
struct AEffect
{
    VstInt32 magic = kEffectMagic;                       ///< kEffectMagic while the effect lives
    AEffectDispatcherProc dispatcher = nullptr;          ///< every opcode of the eff... list
    AEffectProcessProc process = nullptr;                ///< accumulating process; unused here (null)
    AEffectSetParameterProc setParameter = nullptr;      ///< host sets a normalised parameter (0..1)
    AEffectGetParameterProc getParameter = nullptr;      ///< host reads a normalised parameter (0..1)
    VstInt32 numPrograms = 0;
    VstInt32 numParams = 0;
    VstInt32 numInputs = 0;
    VstInt32 numOutputs = 0;
    VstInt32 flags = 0;                                  ///< effFlags... bits
    VstIntPtr resvd1 = 0;
    VstIntPtr resvd2 = 0;                                ///< free for the host (the bridge keeps its instance here)
    VstInt32 initialDelay = 0;                           ///< latency in samples
    VstInt32 realQualities = 0;
    VstInt32 offQualities = 0;
    float ioRatio = 1.0f;
    void* object = nullptr;                              ///< the AudioEffect behind this record
    void* user = nullptr;                                ///< free for the host
    VstInt32 uniqueID = 0;                               ///< four-character id
    VstInt32 version = 1;
    AEffectProcessProc processReplacing = nullptr;       ///< replacing 32-bit process
    AEffectProcessDoubleProc processDoubleReplacing = nullptr;
    char future[56] = {};
};

//==============================================================================
// Effect flags (AEffect::flags)

constexpr VstInt32 effFlagsHasEditor = 1;
constexpr VstInt32 effFlagsCanReplacing = 0x10;
constexpr VstInt32 effFlagsProgramChunks = 0x20;
constexpr VstInt32 effFlagsIsSynth = 0x100;
constexpr VstInt32 effFlagsNoSoundInStop = 0x200;
constexpr VstInt32 effFlagsCanDoubleReplacing = 0x1000;

//==============================================================================
// Opcodes from host to effect (dispatcher)

enum EffectOpcodes : VstInt32
{
    effOpen = 0,
    effClose = 1,                 ///< the effect deletes itself
    effSetProgram = 2,            ///< value: program index
    effGetProgram = 3,
    effSetProgramName = 4,        ///< ptr: text
    effGetProgramName = 5,        ///< ptr: buffer of kVstMaxProgNameLen
    effGetParamLabel = 6,         ///< index, ptr: buffer of kVstMaxParamStrLen
    effGetParamDisplay = 7,       ///< index, ptr: buffer of kVstMaxParamStrLen
    effGetParamName = 8,          ///< index, ptr: buffer of kVstMaxParamStrLen
    effSetSampleRate = 10,        ///< opt: rate in Hz
    effSetBlockSize = 11,         ///< value: frames
    effMainsChanged = 12,         ///< value: 0 suspend, 1 resume
    effEditGetRect = 13,          ///< ptr: ERect** out
    effEditOpen = 14,             ///< ptr: parent window
    effEditClose = 15,
    effEditIdle = 19,
    effEditTop = 20,
    effIdentify = 22,
    effGetChunk = 23,             ///< ptr: void** out, index: 1 for a program; returns the byte count
    effSetChunk = 24,             ///< ptr: data, value: byte count, index: 1 for a program
    effProcessEvents = 25,        ///< ptr: VstEvents*
    effCanBeAutomated = 26,       ///< index
    effString2Parameter = 27,     ///< index, ptr: text
    effGetProgramNameIndexed = 29,///< value: category, index, ptr: buffer of kVstMaxProgNameLen
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,   ///< index, ptr: VstPinProperties*
    effGetOutputProperties = 34,  ///< index, ptr: VstPinProperties*
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,///< value: input VstSpeakerArrangement*, ptr: output one
    effSetBypass = 44,            ///< value: 1 bypass on
    effGetEffectName = 45,        ///< ptr: buffer of kVstMaxEffectNameLen
    effGetVendorString = 47,      ///< ptr: buffer of kVstMaxVendorStrLen
    effGetProductString = 48,     ///< ptr: buffer of kVstMaxProductStrLen
    effGetVendorVersion = 49,
    effVendorSpecific = 50,       ///< index, value, ptr, opt: private queries ('stCA'/'Whee', 'ZNT?')
    effCanDo = 51,                ///< ptr: text; answers 1 yes, 0 don't know, -1 no
    effGetTailSize = 52,
    effIdle = 53,                 ///< host idle tick; the effect answers 0 when it needs no more
    effGetParameterProperties = 56, ///< index, ptr: VstParameterProperties*
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effGetSpeakerArrangement = 69,  ///< value: VstSpeakerArrangement** input, ptr: ** output
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,    ///< value: kVstProcessPrecision32 or 64
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

//==============================================================================
// Opcodes from effect to host (audioMasterCallback)

enum AudioMasterOpcodes : VstInt32
{
    audioMasterAutomate = 0,          ///< index, opt: value
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,      ///< index, value: 0 input, 1 output; answers 0 when connected
    audioMasterWantMidi = 6,          ///< value: filter
    audioMasterGetTime = 7,           ///< value: kVstTimeInfo... filter; returns VstTimeInfo*
    audioMasterProcessEvents = 8,     ///< ptr: VstEvents*
    audioMasterTempoAt = 10,          ///< value: sample position; returns tempo × 10000
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,       ///< index: width, value: height
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,  ///< ptr: buffer of kVstMaxVendorStrLen
    audioMasterGetProductString = 33, ///< ptr: buffer of kVstMaxProductStrLen
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,            ///< ptr: text
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,        ///< index
    audioMasterEndEdit = 44,          ///< index
};

//==============================================================================
// Private queries through effVendorSpecific / audioMasterVendorSpecific

/** Mouse-wheel step forwarded to the editor: index kVstWheelIndex, value kVstWheelValue, opt: distance. */
constexpr VstInt32 kVstWheelIndex = vstFourCC("stCA");
constexpr VstInt32 kVstWheelValue = vstFourCC("Whee");

//==============================================================================
// Misc enumerations

enum VstPlugCategory : VstInt32
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

enum VstProcessLevels : VstInt32
{
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
};

enum VstAutomationStates : VstInt32
{
    kVstAutomationUnsupported = 0,
    kVstAutomationOff = 1,
    kVstAutomationRead = 2,
    kVstAutomationWrite = 3,
    kVstAutomationReadWrite = 4,
};

enum VstProcessPrecision : VstInt32
{
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

//==============================================================================
// Events

enum VstEventTypes : VstInt32
{
    kVstMidiType = 1,
    kVstSysExType = 6,
};

constexpr VstInt32 kVstMidiEventIsRealtime = 1;

/** Generic event header; cast to the record its type names. */
struct VstEvent
{
    VstInt32 type = 0;
    VstInt32 byteSize = 0;      ///< size of the whole record in bytes
    VstInt32 deltaFrames = 0;   ///< offset in frames from the start of the block
    VstInt32 flags = 0;
    char data[16] = {};
};
static_assert(sizeof(VstEvent) == 32);

/** One MIDI channel message (type kVstMidiType). */
struct VstMidiEvent
{
    VstInt32 type = kVstMidiType;
    VstInt32 byteSize = sizeof(VstMidiEvent);
    VstInt32 deltaFrames = 0;   ///< offset in frames from the start of the block
    VstInt32 flags = 0;         ///< kVstMidiEventIsRealtime
    VstInt32 noteLength = 0;
    VstInt32 noteOffset = 0;
    char midiData[4] = {};      ///< status, data 1, data 2, unused
    char detune = 0;
    unsigned char noteOffVelocity = 0;
    unsigned char reserved1 = 0;
    unsigned char reserved2 = 0;
};
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);

/** A system-exclusive dump (type kVstSysExType); the bytes stay owned by the sender. */
struct VstMidiSysexEvent
{
    VstInt32 type = kVstSysExType;
    VstInt32 byteSize = sizeof(VstMidiSysexEvent);
    VstInt32 deltaFrames = 0;
    VstInt32 flags = 0;
    VstInt32 dumpBytes = 0;
    VstIntPtr resvd1 = 0;
    char* sysexDump = nullptr;
    VstIntPtr resvd2 = 0;
};
static_assert(sizeof(void*) != 8 || sizeof(VstMidiSysexEvent) == 48);

/** A block of events. The pointer array runs past the record: allocate with allocateVstEvents. */
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[];
};

struct VstEventsDeleter
{
    void operator()(VstEvents* block) const noexcept;
};
using VstEventsPtr = std::unique_ptr<VstEvents, VstEventsDeleter>;

/** One allocation holding a block with room for capacity event pointers; numEvents is 0 and
    every pointer null. Throws std::bad_alloc; a negative capacity is taken as 0. */
[[nodiscard]] VstEventsPtr allocateVstEvents(int capacity);

//==============================================================================
// Time information (audioMasterGetTime)

enum VstTimeInfoFlags : VstInt32
{
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
};

enum VstSmpteFrameRate : VstInt32
{
    kVstSmpte24fps = 0,
    kVstSmpte25fps = 1,
    kVstSmpte2997fps = 2,
    kVstSmpte30fps = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps = 5,
    kVstSmpteFilm16mm = 10,
    kVstSmpteFilm35mm = 11,
    kVstSmpte239fps = 12,
    kVstSmpte249fps = 13,
};

struct VstTimeInfo
{
    double samplePos = 0.0;       ///< current position in samples
    double sampleRate = 0.0;      ///< in Hz
    double nanoSeconds = 0.0;     ///< system time
    double ppqPos = 0.0;          ///< musical position in quarter notes
    double tempo = 0.0;           ///< in beats per minute
    double barStartPos = 0.0;     ///< last bar start in quarter notes
    double cycleStartPos = 0.0;   ///< cycle start in quarter notes
    double cycleEndPos = 0.0;     ///< cycle end in quarter notes
    VstInt32 timeSigNumerator = 4;
    VstInt32 timeSigDenominator = 4;
    VstInt32 smpteOffset = 0;
    VstInt32 smpteFrameRate = kVstSmpte24fps;
    VstInt32 samplesToNextClock = 0;
    VstInt32 flags = 0;           ///< VstTimeInfoFlags
};
static_assert(sizeof(VstTimeInfo) == 88);

//==============================================================================
// Pins and speakers

enum VstPinPropertiesFlags : VstInt32
{
    kVstPinIsActive = 1,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

/** Filled by effGetInputProperties / effGetOutputProperties; callers pass a zeroed record. */
struct VstPinProperties
{
    char label[kVstMaxLabelLen] = {};
    VstInt32 flags = 0;            ///< VstPinPropertiesFlags
    VstInt32 arrangementType = 0;  ///< VstSpeakerArrangementType
    char shortLabel[kVstMaxShortLabelLen] = {};
    char future[48] = {};
};
static_assert(sizeof(VstPinProperties) == 128);

enum VstSpeakerArrangementType : VstInt32
{
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,          ///< M
    kSpeakerArrStereo = 1,        ///< L R
    kSpeakerArrStereoSurround,    ///< Ls Rs
    kSpeakerArrStereoCenter,      ///< Lc Rc
    kSpeakerArrStereoSide,        ///< Sl Sr
    kSpeakerArrStereoCLfe,        ///< C Lfe
    kSpeakerArr30Cine,            ///< L R C
    kSpeakerArr30Music,           ///< L R S
    kSpeakerArr31Cine,            ///< L R C Lfe
    kSpeakerArr31Music,           ///< L R Lfe S
    kSpeakerArr40Cine,            ///< L R C S
    kSpeakerArr40Music,           ///< L R Ls Rs
    kSpeakerArr41Cine,            ///< L R C Lfe S
    kSpeakerArr41Music,           ///< L R Lfe Ls Rs
    kSpeakerArr50,                ///< L R C Ls Rs
    kSpeakerArr51,                ///< L R C Lfe Ls Rs
    kSpeakerArr60Cine,            ///< L R C Ls Rs Cs
    kSpeakerArr60Music,           ///< L R Ls Rs Sl Sr
    kSpeakerArr61Cine,            ///< L R C Lfe Ls Rs Cs
    kSpeakerArr61Music,           ///< L R Lfe Ls Rs Sl Sr
    kSpeakerArr70Cine,            ///< L R C Ls Rs Lc Rc
    kSpeakerArr70Music,           ///< L R C Ls Rs Sl Sr
    kSpeakerArr71Cine,            ///< L R C Lfe Ls Rs Lc Rc
    kSpeakerArr71Music,           ///< L R C Lfe Ls Rs Sl Sr
    kSpeakerArr80Cine,            ///< L R C Ls Rs Lc Rc Cs
    kSpeakerArr80Music,           ///< L R C Ls Rs Cs Sl Sr
    kSpeakerArr81Cine,            ///< L R C Lfe Ls Rs Lc Rc Cs
    kSpeakerArr81Music,           ///< L R C Lfe Ls Rs Cs Sl Sr
    kSpeakerArr102,               ///< L R C Lfe Ls Rs Tfl Tfc Tfr Trl Trr Lfe2
    kNumSpeakerArr
};

enum VstSpeakerType : VstInt32
{
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL = 1,
    kSpeakerR = 2,
    kSpeakerC = 3,
    kSpeakerLfe = 4,
    kSpeakerLs = 5,
    kSpeakerRs = 6,
    kSpeakerLc = 7,
    kSpeakerRc = 8,
    kSpeakerS = 9,
    kSpeakerSl = 10,
    kSpeakerSr = 11,
    kSpeakerTm = 12,
    kSpeakerTfl = 13,
    kSpeakerTfc = 14,
    kSpeakerTfr = 15,
    kSpeakerTrl = 16,
    kSpeakerTrc = 17,
    kSpeakerTrr = 18,
    kSpeakerLfe2 = 19,
};

struct VstSpeakerProperties
{
    float azimuth = 0.0f;       ///< in radians, -pi..pi
    float elevation = 0.0f;     ///< in radians, -pi/2..pi/2
    float radius = 0.0f;        ///< in metres
    float reserved = 0.0f;
    char name[kVstMaxSpeakerNameLen] = {};
    VstInt32 type = kSpeakerUndefined; ///< VstSpeakerType
    char future[28] = {};
};
static_assert(sizeof(VstSpeakerProperties) == 112);

/** Speaker layout of one bus; room for 8 speakers. */
struct VstSpeakerArrangement
{
    VstInt32 type = kSpeakerArrEmpty; ///< VstSpeakerArrangementType
    VstInt32 numChannels = 0;
    VstSpeakerProperties speakers[8];
};
static_assert(sizeof(VstSpeakerArrangement) == 8 + 8 * 112);

//==============================================================================
// Parameter properties (effGetParameterProperties)

enum VstParameterFlags : VstInt32
{
    kVstParameterIsSwitch = 1,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
};

struct VstParameterProperties
{
    float stepFloat = 0.0f;
    float smallStepFloat = 0.0f;
    float largeStepFloat = 0.0f;
    char label[kVstMaxLabelLen] = {};
    VstInt32 flags = 0;           ///< VstParameterFlags
    VstInt32 minInteger = 0;
    VstInt32 maxInteger = 0;
    VstInt32 stepInteger = 0;
    VstInt32 largeStepInteger = 0;
    char shortLabel[kVstMaxShortLabelLen] = {};
    VstInt16 displayIndex = 0;
    VstInt16 category = 0;
    VstInt16 numParametersInCategory = 0;
    VstInt16 reserved = 0;
    char categoryLabel[kVstMaxCategLabelLen] = {};
    char future[16] = {};
};
static_assert(sizeof(VstParameterProperties) == 152);

//==============================================================================
// Editor rectangle

struct ERect
{
    VstInt16 top = 0;
    VstInt16 left = 0;
    VstInt16 bottom = 0;
    VstInt16 right = 0;
};
static_assert(sizeof(ERect) == 8);
