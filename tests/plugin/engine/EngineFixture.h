#pragma once

// A content folder on disk and an engine opened on it, with a recording host callback. The
// user data folder and the content lookup point into the test's own temporary folder, so no
// test touches the real home folder.

#include "kernel/MainThread.h"
#include "plugin/engine/EngineVstWrapper.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/ShortForm.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace EngineTest
{
namespace fs = std::filesystem;

/** What the host callback saw (opcode, index, opt), and what it answers. */
struct HostLog
{
    std::mutex mutex;
    std::vector<std::tuple<VstInt32, VstInt32, float>> calls;
    std::atomic<VstIntPtr> sampleRate{48000};
    std::atomic<VstIntPtr> blockSize{256};
    std::string vendor = "TestHost";
    /** The canDo answer to "isZntHost" (every other canDo text gets 0). */
    std::atomic<VstIntPtr> zntHostAnswer{0};

    int count(VstInt32 opcode)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& c : calls)
            n += std::get<0>(c) == opcode ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
};

inline HostLog*& currentHost()
{
    static HostLog* host = nullptr;
    return host;
}

inline VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float opt)
{
    HostLog* log = currentHost();
    if (log == nullptr)
        return 0;
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->calls.emplace_back(opcode, index, opt);
    }
    switch (opcode)
    {
    case audioMasterGetSampleRate: return log->sampleRate.load();
    case audioMasterGetBlockSize: return log->blockSize.load();
    case audioMasterGetVendorString: vstCopyText(static_cast<char*>(ptr), log->vendor.c_str(), kVstMaxVendorStrLen); return 1;
    case audioMasterCanDo:
        return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "isZntHost") == 0 ? log->zntHostAnswer.load() : 0;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterAutomate: return 1;
    default: return 0;
    }
}

inline void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/** A parameters.json with count parameters "p0".. bound to nothing; trigger, cannot-automate
    and switch flags on request. */
inline std::string parametersJson(int count, const std::string& extra = {})
{
    std::string text = R"({"pg":["Main"],"p":[)";
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ",";
        text += R"({"n":"P)" + std::to_string(i) + R"(","id":"p)" + std::to_string(i) + R"(","pg":0,"d":0.5)";
        if (i == 2)
            text += R"(,"cba":false)";
        if (i == 3)
            text += R"(,"fl":1,"tr":true)";
        text += "}";
    }
    return text + "]" + extra + "}";
}

/** A data folder holding "data.zntz" as a content folder. */
struct Content
{
    fs::path root;
    fs::path pack;

    explicit Content(const std::string& name)
    {
        root = V3Test::testTemp() / ("v3-engine-test-" + std::to_string(::getpid())) / name;
        fs::remove_all(root);
        pack = root / "data.zntz";
        fs::create_directories(pack / "presets");
    }
    void description(const std::string& json) { writeFile(pack / "pluginDescription.json", json); }
    void parameters(const std::string& json) { writeFile(pack / "parameters.json", json); }
    void script(const std::string& name, const std::string& code) { writeFile(pack / "scripts" / name, code); }
    void preset(const std::string& name, const std::string& json) { writeFile(pack / "presets" / name, json); }
    /** A file of the pack's "ui" folder (skin, "scripts/*.js"). */
    void ui(const std::string& name, const std::string& text) { writeFile(pack / "ui" / name, text); }
};

#ifdef V3_SOURCE_DIR
/** The presets the sources hold: content/presets/<name>.json ships as <name>.zntp, sorted. */
inline std::vector<std::string> shippedPresets()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(V3_SOURCE_DIR) / "content" / "presets"))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string() + ".zntp");
    std::sort(names.begin(), names.end());
    return names;
}

/** The shipped presets (names without ".zntp") a long grid plays in its short form: between them
    each oscillator kind (Perihelon, Quillo, wavetable), the OTA filter's voice lanes, an envelope
    modulator, a reverb's long tail and a second layer with its MIDI players. */
inline std::vector<std::string> shortFormPresetNames()
{
    return {"pad-stereo-reverb", "pluck-envelope", "saw-otaf", "string-split", "wavetable-formant"};
}

/** The presets a long grid plays (as "<name>.zntp"): every shipped one, or in the short form
    those of shortFormPresetNames(). */
inline std::vector<std::string> gridPresets()
{
    if (!V3Test::shortForm())
        return shippedPresets();
    std::vector<std::string> names;
    for (const std::string& name : shortFormPresetNames())
        names.push_back(name + ".zntp");
    return names;
}
#endif

#ifdef V3_DATA_ZNTZ
/** The packed default content, as the build ships it ("data.zntz"), in a temporary data folder. */
inline Content packedDefaultContent(const std::string& name)
{
    Content c(name);
    fs::remove_all(c.pack);
    fs::create_symlink(V3_DATA_ZNTZ, c.pack);
    return c;
}
#endif

inline const char* namedDescription()
{
    return R"({"name":"Engine Test","vendorName":"Corvalune","productName":"Engine Test","vstid":"EnTs",
              "isSynth":true,"numInputs":0,"numOutputs":2,"hasMidiOut":false,"tailSize":44100,
              "initialPreset":"Init.zntp","useCompression":false})";
}

inline const char* minimalPreset(const char* name)
{
    static std::string text;
    text = std::string(R"({"path":"@ZntInstrument","instanceName":")") + name + R"(","layers":[],"templateVersion":"0"})";
    return text.c_str();
}

/** The engine environment: main thread, manual timers, recorded alerts and host calls, user
    data in the test's folder. */
struct Environment
{
    HostLog host;
    V3Test::RecordingAlerts alerts;
    V3Test::ManualTimer timer;
    fs::path userData;

    Environment()
    {
        Tolvane::setMainThread();
        currentHost() = &host;
        userData = V3Test::testTemp() / ("v3-engine-test-" + std::to_string(::getpid())) / "user";
        // Process ids come round again: what an earlier process of the same id saved there
        // (user presets, "config.json") goes at this process's first environment.
        static const bool cleared = [this] {
            std::error_code ec;
            fs::remove_all(userData, ec);
            return true;
        }();
        (void)cleared;
        fs::create_directories(userData);
        ::setenv("XDG_DATA_HOME", userData.c_str(), 1);
        ::setenv("HOME", userData.c_str(), 1);
    }
    ~Environment() { currentHost() = nullptr; }

    /** A product on content, not opened. Deleted by close(). */
    Znt::V3SPERA* make(const Content& content)
    {
        return new Znt::V3SPERA(&recordingHost, content.root.string());
    }
    /** A product on content, opened. */
    Znt::V3SPERA* open(const Content& content)
    {
        Znt::V3SPERA* engine = make(content);
        engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        return engine;
    }
    static void close(Znt::V3SPERA* engine) { engine->dispatcher(effClose, 0, 0, nullptr, 0.0f); }
};

/** A named content pack with count parameters, an initial preset and a start script. */
inline Content standardContent(const std::string& name, int count = 12)
{
    Content c(name);
    c.description(namedDescription());
    c.parameters(parametersJson(count));
    c.preset("Init.zntp", minimalPreset("Init"));
    c.preset("Big Saw.zntp", minimalPreset("Big Saw"));
    c.script("start.js", R"(
        var calls = [];
        var plugin = { whenParameterChanged: function(i, v) { calls.push(i + ":" + v); },
                       whenPresetChanged: function() { calls.push("preset"); },
                       whenPadLearned: function(t) { calls.push("pad:" + t); } };
        function beginEdit(i) { calls.push("begin:" + i); }
        function log() { var t = calls.join(" "); calls = []; return t; }
    )");
    return c;
}
} // namespace EngineTest
