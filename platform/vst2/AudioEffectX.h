#pragma once

#include "platform/vst2/AudioEffect.h"

/** The extended effect base: events, pins, names, capabilities, private queries, and the host
    calls an instrument needs (time information, MIDI out, automation gestures). */
class AudioEffectX : public AudioEffect
{
public:
    AudioEffectX(audioMasterCallback host, VstInt32 numPrograms, VstInt32 numParams);
    ~AudioEffectX() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Operations the host reaches through the dispatcher ---------------------------------
    /** The block's events (effProcessEvents); valid until the next processReplacing. */
    virtual VstInt32 processEvents(VstEvents* events) { return 0; }
    [[nodiscard]] virtual bool canParameterBeAutomated(VstInt32 index) { return true; }
    virtual bool string2parameter(VstInt32 index, const char* text) { return false; }
    /** Writes into a host buffer of kVstMaxProgNameLen bytes. */
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) { return false; }
    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    virtual bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) { return false; }
    [[nodiscard]] virtual VstPlugCategory getPlugCategory();
    /** Names into host buffers of kVstMaxEffectNameLen, kVstMaxVendorStrLen, kVstMaxProductStrLen bytes. */
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    [[nodiscard]] virtual VstInt32 getVendorVersion() { return 0; }
    /** Private queries (kVstWheelIndex / kVstWheelValue and the engine's own). */
    virtual VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) { return 0; }
    /** 1 yes, 0 don't know, -1 no. */
    [[nodiscard]] virtual VstInt32 canDo(const char* text) { return 0; }
    /** Length of the effect's tail in samples; 0 for the default, 1 for none. */
    [[nodiscard]] virtual VstInt32 getGetTailSize() { return 0; }
    [[nodiscard]] virtual VstInt32 getNumMidiInputChannels() { return 0; }
    [[nodiscard]] virtual VstInt32 getNumMidiOutputChannels() { return 0; }
    virtual bool setBypass(bool on) { return false; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual bool setProcessPrecision(VstInt32 precision) { return false; }
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) { return false; }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) { return false; }
    [[nodiscard]] virtual VstInt32 getVstVersion() { return kVstVersion; }

    // Capabilities -------------------------------------------------------------
    void isSynth(bool state = true) noexcept { setFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) noexcept { setFlag(effFlagsNoSoundInStop, state); }

    // Host calls -------------------------------------------------------------
    /** The host's answer to a capability text (1 yes, 0 don't know, -1 no). */
    [[nodiscard]] VstInt32 canHostDo(const char* text) const;
    /** The host's time information for the current block, or null; filter: kVstTimeInfo... bits wanted. */
    [[nodiscard]] VstTimeInfo* getTimeInfo(VstInt32 filter) const;
    /** Sends MIDI to the host; true when the host took it. */
    bool sendVstEventsToHost(VstEvents* events) const;
    /** Asks the host to read parameters and program names again. */
    bool updateDisplay() const;
    /** Tells the host that channel counts or latency changed. */
    bool ioChanged() const;
    bool sizeWindow(VstInt32 width, VstInt32 height) const;
    /** Starts / ends a user gesture on a parameter. */
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
    /** Host names into buffers of kVstMaxVendorStrLen / kVstMaxProductStrLen bytes (always terminated). */
    bool getHostVendorString(char* text) const;
    bool getHostProductString(char* text) const;
    [[nodiscard]] VstInt32 getHostVendorVersion() const;
    VstIntPtr hostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) const;
    [[nodiscard]] VstInt32 getCurrentProcessLevel() const;
    [[nodiscard]] VstInt32 getAutomationState() const;
    /** Asks the host for MIDI input. */
    void wantEvents(VstInt32 filter = 1) const;
    bool needIdle() const;
    /** Asks the host's rate / block size; a positive answer replaces the stored one. Returns the stored one. */
    float updateSampleRate();
    VstInt32 updateBlockSize();
};
