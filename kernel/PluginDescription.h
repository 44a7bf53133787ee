#pragma once

#include "kernel/Json.h"
#include "kernel/Serializable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tolvane
{
/** The plug-in's description ("pluginDescription.json"): identity, channel counts, editor size,
    meters, oversampling and the other settings read by the plug-in object and the engine.
    Every key has a default, so an empty description is valid (its empty name keeps the
    plug-in object bare). Loaded once on the main thread, then only read. */
class PluginDescription
{
public:
    /** One entry of "vuMeters". */
    struct VuMeterEntry
    {
        std::string name;
        std::string target;
        std::int32_t channel = 0;
    };

    PluginDescription() = default;
    virtual ~PluginDescription() = default;

    /** Capability texts answered 1 by canDo ("canDo"; six default texts). */
    [[nodiscard]] virtual std::vector<std::string> getCanDoList() const = 0;
    /** Content identity; its first four characters are the VST unique id ("vstid"). */
    [[nodiscard]] virtual std::string getVstId() const = 0;
    [[nodiscard]] virtual bool isSynth() const = 0;
    /** Effect name; empty keeps the plug-in object bare ("name"). */
    [[nodiscard]] virtual std::string getName() const = 0;
    [[nodiscard]] virtual std::string getProductName() const = 0;
    [[nodiscard]] virtual std::string getVendorName() const = 0;
    [[nodiscard]] virtual std::int32_t getVendorVersion() const = 0;
    [[nodiscard]] virtual std::int32_t getPatchFormatVersion() const = 0;
    [[nodiscard]] virtual std::int32_t getNumInputs() const = 0;
    [[nodiscard]] virtual std::int32_t getNumOutputs() const = 0;
    /** "Out1" for index 0. */
    [[nodiscard]] virtual std::string getOutputName(int index) const = 0;
    /** "In1" for index 0. */
    [[nodiscard]] virtual std::string getInputName(int index) const = 0;
    [[nodiscard]] virtual std::int32_t getNumPrograms() const = 0;
    [[nodiscard]] virtual bool hasMidiOut() const = 0;
    /** VST plug-in category number (2 = synth). */
    [[nodiscard]] virtual std::int32_t getPluginCategory() const = 0;
    /** Tail in samples at 44100 Hz. */
    [[nodiscard]] virtual std::int32_t getTailSize() const = 0;
    /** Latency in samples. */
    [[nodiscard]] virtual std::int32_t getInitialDelay() const = 0;
    [[nodiscard]] virtual bool hasInputVu() const = 0;
    [[nodiscard]] virtual bool hasOutputVu() const = 0;
    [[nodiscard]] virtual std::int32_t getVuMeterRefreshMs() const { return 50; }
    [[nodiscard]] virtual std::int32_t getVuMeterPeakHoldMs() const { return 1000; }
    [[nodiscard]] virtual bool isVuMeterDbMode() const { return false; }
    /** Bottom of the meters' decibel scale, in dB. */
    [[nodiscard]] virtual float getVuMeterDbMin() const { return -96.0f; }
    /** Top of the meters' decibel scale, in dB. */
    [[nodiscard]] virtual float getVuMeterDbMax() const { return 0.0f; }
    [[nodiscard]] virtual std::vector<VuMeterEntry> getVuMeters() const { return {}; }
    /** Control block size in samples (same as getModulatorsRate). */
    [[nodiscard]] virtual std::int32_t getControlRate() const { return getModulatorsRate(); }
    /** Oversampling stages, 0..4 used. */
    [[nodiscard]] virtual std::int32_t getNumDecimators() const { return 0; }
    /** Editor size in pixels at scale 1. */
    [[nodiscard]] virtual std::int32_t getEditorWidth() const = 0;
    [[nodiscard]] virtual std::int32_t getEditorHeight() const = 0;
    [[nodiscard]] virtual std::int32_t getEditorMinWidth() const = 0;
    [[nodiscard]] virtual std::int32_t getEditorMinHeight() const = 0;
    [[nodiscard]] virtual std::string getInitialPreset() const = 0;
    [[nodiscard]] virtual bool hasJavascriptSupport() const = 0;
    /** State chunks are zlib streams. */
    [[nodiscard]] virtual bool useCompression() const = 0;
    [[nodiscard]] virtual bool wantsPanelPresetNotifications() const = 0;
    [[nodiscard]] virtual std::int32_t getModulatorsRate() const = 0;
    [[nodiscard]] virtual bool getBool(const std::string& key, bool def) const = 0;
    [[nodiscard]] virtual std::string getString(const std::string& key, const std::string& def) const = 0;
    [[nodiscard]] virtual std::int64_t getInt(const std::string& key, std::int64_t def) const = 0;
    /** The member stored under key, or a null value; valid while the description is unchanged. */
    [[nodiscard]] virtual const picojson::value& getValue(const std::string& key) const = 0;
    [[nodiscard]] virtual float getFloat(const std::string& key, float def) const = 0;
    [[nodiscard]] virtual std::int32_t getMidiNoteDisplayOffset() const = 0;
    [[nodiscard]] virtual std::int32_t getPitchBendRangeUp() const = 0;
    [[nodiscard]] virtual std::int32_t getPitchBendRangeDown() const = 0;
    [[nodiscard]] virtual std::int32_t getMaxCrossInstancesNotesCount() const = 0;
    /** Linear gains applied by the plug-in object to its inputs and outputs. */
    [[nodiscard]] virtual float getInputLevelScaling() const { return 1.0f; }
    [[nodiscard]] virtual float getOutputLevelScaling() const { return 1.0f; }
    /** Copies the whole description object into out. */
    virtual void getJson(picojson::value& out) const = 0;
    /** Replaces the description when value is an object; true exactly then. */
    virtual bool setJson(const picojson::value& value) = 0;

    /** Same as getCanDoList. */
    [[nodiscard]] std::vector<std::string> getCanDos() const { return getCanDoList(); }

    /** The plug-in's data folder: the folder set with setDataFolder when not empty, else the
        user data base folder (${XDG_DATA_HOME:-$HOME/.local/share}) joined with the vendor
        name and then the name. No trailing slash. */
    [[nodiscard]] std::string getDataFolder() const;
    /** Same as getDataFolder. */
    [[nodiscard]] std::string getDataPath() const { return getDataFolder(); }
    void setDataFolder(const std::string& folder) { dataFolder = folder; }

private:
    std::string dataFolder;
};

/** A description held as one JSON object. Non-object texts and values change nothing;
    members of another kind than a key expects read as the key's default. */
class JsonPluginDescription : public PluginDescription, public Serializable
{
public:
    JsonPluginDescription() = default;
    /** Parses text (plain JSON or a zlib stream); a text that does not parse leaves it empty. */
    explicit JsonPluginDescription(const std::string& text);

    using Serializable::getState;
    using Serializable::setState;

    std::vector<std::string> getCanDoList() const override;
    std::string getVstId() const override;
    bool isSynth() const override;
    std::string getName() const override;
    std::string getProductName() const override;
    std::string getVendorName() const override;
    std::int32_t getVendorVersion() const override;
    std::int32_t getPatchFormatVersion() const override;
    std::int32_t getNumInputs() const override;
    std::int32_t getNumOutputs() const override;
    std::string getOutputName(int index) const override;
    std::string getInputName(int index) const override;
    std::int32_t getNumPrograms() const override;
    bool hasMidiOut() const override;
    std::int32_t getPluginCategory() const override;
    std::int32_t getTailSize() const override;
    std::int32_t getInitialDelay() const override;
    bool hasInputVu() const override;
    bool hasOutputVu() const override;
    std::int32_t getVuMeterRefreshMs() const override;
    std::int32_t getVuMeterPeakHoldMs() const override;
    bool isVuMeterDbMode() const override;
    float getVuMeterDbMin() const override;
    float getVuMeterDbMax() const override;
    std::vector<VuMeterEntry> getVuMeters() const override;
    std::int32_t getNumDecimators() const override;
    std::int32_t getEditorWidth() const override;
    std::int32_t getEditorHeight() const override;
    std::int32_t getEditorMinWidth() const override;
    std::int32_t getEditorMinHeight() const override;
    std::string getInitialPreset() const override;
    bool hasJavascriptSupport() const override;
    bool useCompression() const override;
    bool wantsPanelPresetNotifications() const override;
    std::int32_t getModulatorsRate() const override;
    bool getBool(const std::string& key, bool def) const override;
    std::string getString(const std::string& key, const std::string& def) const override;
    std::int64_t getInt(const std::string& key, std::int64_t def) const override;
    const picojson::value& getValue(const std::string& key) const override;
    float getFloat(const std::string& key, float def) const override;
    std::int32_t getMidiNoteDisplayOffset() const override;
    std::int32_t getPitchBendRangeUp() const override;
    std::int32_t getPitchBendRangeDown() const override;
    std::int32_t getMaxCrossInstancesNotesCount() const override;
    float getInputLevelScaling() const override;
    float getOutputLevelScaling() const override;
    void getJson(picojson::value& out) const override;
    bool setJson(const picojson::value& value) override;

    // Serializable: the state is the description object.
    void getState(picojson::value& out) override { getJson(out); }
    bool setState(const picojson::value& value) override { return setJson(value); }

private:
    [[nodiscard]] std::int32_t getInt32(const std::string& key, std::int32_t def) const;
    /** An integer member only (other kinds count as absent). */
    [[nodiscard]] bool findStrictInt(const std::string& key, std::int32_t& out) const;

    picojson::value object{picojson::object{}};
};
} // namespace Tolvane
