#pragma once

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/VstInterface.h"

/** Base of a VST 2.4-style effect: owns the AEffect record that the host holds, maps the
    dispatcher's opcodes to virtual operations and wraps the host callback.
    The effect deletes itself on effClose; create it with new. */
class AudioEffect
{
public:
    /** host may be null (no host: every host call answers 0). Negative counts are taken as 0. */
    AudioEffect(audioMasterCallback host, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    /** The record handed to the host; its object field points back at this effect. */
    [[nodiscard]] AEffect* getAeffect() noexcept { return &cEffect; }

    /** The effect behind a record made by this class, or null. */
    [[nodiscard]] static AudioEffect* fromAeffect(AEffect* effect) noexcept;

    /** Every host opcode arrives here (see EffectOpcodes). effClose deletes the effect. */
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // Lifecycle --------------------------------------------------------------
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    /** New host sample rate in Hz. */
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    /** New maximum block size in frames. */
    virtual void setBlockSize(VstInt32 frames) { blockSize = frames; }

    [[nodiscard]] float getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] VstInt32 getBlockSize() const noexcept { return blockSize; }

    // Processing -------------------------------------------------------------
    /** Replacing 32-bit processing of frames samples per channel. */
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 frames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) {}

    // Parameters (normalised 0..1) ---------------------------------------------
    virtual void setParameter(VstInt32 index, float value) {}
    [[nodiscard]] virtual float getParameter(VstInt32 index) { return 0.0f; }
    /** Sets the parameter and tells the host (audioMasterAutomate). */
    virtual void setParameterAutomated(VstInt32 index, float value);
    /** Texts into host buffers of kVstMaxParamStrLen bytes. */
    virtual void getParameterLabel(VstInt32 index, char* label) { vstCopyText(label, "", kVstMaxParamStrLen); }
    virtual void getParameterDisplay(VstInt32 index, char* text) { vstCopyText(text, "", kVstMaxParamStrLen); }
    virtual void getParameterName(VstInt32 index, char* text) { vstCopyText(text, "", kVstMaxParamStrLen); }

    // Programs and chunks ----------------------------------------------------
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    [[nodiscard]] virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(const char* name) {}
    /** Writes into a host buffer of kVstMaxProgNameLen bytes. */
    virtual void getProgramName(char* name) { vstCopyText(name, "", kVstMaxProgNameLen); }
    /** Hands out the state bytes (owned by the effect until the next call); returns the count. */
    virtual VstInt32 getChunk(void** data, bool isPreset = false) { return 0; }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) { return 0; }

    // Editor -----------------------------------------------------------------
    /** Installs the editor (owned from now on, deleted by the destructor) and the HasEditor flag;
        the editor it replaces is deleted. */
    void setEditor(AEffEditor* newEditor) noexcept;
    [[nodiscard]] AEffEditor* getEditor() const noexcept { return editor; }

    // Identity and capabilities --------------------------------------------------
    void setUniqueID(VstInt32 id) noexcept { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 n) noexcept { cEffect.numInputs = n < 0 ? 0 : n; }
    void setNumOutputs(VstInt32 n) noexcept { cEffect.numOutputs = n < 0 ? 0 : n; }
    void setInitialDelay(VstInt32 frames) noexcept { cEffect.initialDelay = frames; }
    void canProcessReplacing(bool state = true) noexcept { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) noexcept { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) noexcept { setFlag(effFlagsProgramChunks, state); }
    [[nodiscard]] VstInt32 getNumInputs() const noexcept { return cEffect.numInputs; }
    [[nodiscard]] VstInt32 getNumOutputs() const noexcept { return cEffect.numOutputs; }
    [[nodiscard]] VstInt32 getNumParams() const noexcept { return numParams; }
    [[nodiscard]] VstInt32 getNumPrograms() const noexcept { return numPrograms; }

    // Host calls -------------------------------------------------------------
    /** Calls the host callback; 0 without host. */
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;
    [[nodiscard]] audioMasterCallback getHostCallback() const noexcept { return audioMaster; }
    /** The host's interface version, 1 when it does not say. */
    [[nodiscard]] VstInt32 getMasterVersion() const;

protected:
    void setFlag(VstInt32 flag, bool state) noexcept
    {
        cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }

    audioMasterCallback audioMaster = nullptr;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms = 0;
    VstInt32 numParams = 0;
    VstInt32 curProgram = 0;
    AEffect cEffect;
};
