// vst2_testhost: drives an in-process VST 2.4-style plug-in through its AEffect, as a host does,
// and writes what it renders to a WAVE file.

#include "MidiScript.h"
#include "TestSynth.h"
#include "TimerPump.h"
#include "WavWriter.h"

#include "platform/base/AtomicFile.h"
#include "engine/instrument/ZntInstrument.h"
#include "plugin/engine/EngineVstWrapper.h"
#include "kernel/NumberText.h"
#include "platform/vst2/VstInterface.h"
#include "tools/common/ToolFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace
{
const char* const usage =
    R"(usage: vst2_testhost --desc pluginDescription.json --out out.wav [options]
       vst2_testhost --engine DATA_FOLDER [--preset NAME] --out out.wav [options]

Loads the built-in test synth (sine voices), or with --engine the real engine on the content
of a data folder, through its entry function, opens it, sets the sample rate and block size,
plays the MIDI events of a text list, renders blocks and writes the output to a WAVE file.

options:
  --engine DIR       data folder holding "data.zntz": host the engine instead of the test synth
  --preset NAME      with --engine: load this preset of the main content after opening
  --desc FILE        plug-in description (JSON; "name" must not be empty)
  --params FILE      parameter list (JSON array, or object with "p"); default: none
  --midi FILE        MIDI events, one per line: "<frame|seconds>s on|off|cc|bend|pc|raw ..."
  --out FILE         WAVE file to write
  --rate HZ          host sample rate (default 44100)
  --block N          host block size in frames (default 512)
  --length SECONDS   length to render (default: last event + 1 s)
  --bits 16|32       16-bit PCM or 32-bit float (default 16)
  --tempo BPM        host tempo (default 120)
  --chunk-in FILE    state to set (effSetChunk) before rendering
  --chunk-out FILE   state read (effGetChunk) after rendering
  --chunk-roundtrip  gets the chunk halfway and sets it back
  --data DIR         data folder of the plug-in ("config.json"); default: the description's
  --expect-sound     fail (exit 3) when the output peak stays below 0.01
  --help             this text
)";

struct Options
{
    std::string desc, params, midi, out, chunkIn, chunkOut, data, engine, preset;
    double rate = 44100.0;
    int block = 512;
    double length = -1.0;
    int bits = 16;
    double tempo = 120.0;
    bool roundtrip = false;
    bool expectSound = false;
};

int fail(const std::string& message, int code = 1)
{
    std::cerr << "vst2_testhost: " << message << "\n";
    return code;
}

// What the host answers to the plug-in.
struct HostState
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    VstTimeInfo time;
    long long midiOutEvents = 0;
};
HostState host;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(host.sampleRate);
    case audioMasterGetBlockSize:
        return host.blockSize;
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&host.time);
    case audioMasterGetVendorString:
        return vstCopyText(static_cast<char*>(ptr), "V3SPERA", kVstMaxVendorStrLen) > 0;
    case audioMasterGetProductString:
        return vstCopyText(static_cast<char*>(ptr), "vst2_testhost", kVstMaxProductStrLen) > 0;
    case audioMasterCanDo:
    {
        const char* text = static_cast<const char*>(ptr);
        for (const char* yes : {"sendVstTimeInfo", "sendVstEvents", "sendVstMidiEvent", "receiveVstEvents",
                                "receiveVstMidiEvent"})
            if (text != nullptr && std::strcmp(text, yes) == 0)
                return 1;
        return 0;
    }
    case audioMasterProcessEvents:
        if (const auto* events = static_cast<const VstEvents*>(ptr))
            host.midiOutEvents += std::max(events->numEvents, 0);
        return 1;
    case audioMasterWantMidi:
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterIOChanged:
        return 1;
    default:
        return 0;
    }
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc)
            {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        const auto number = [&](double& out, double low, double high) {
            std::string text;
            if (!value(text))
                return false;
            if (!Tolvane::parseDouble(text, out) || out < low || out > high)
            {
                error = arg + ": bad value '" + text + "'";
                return false;
            }
            return true;
        };
        double n = 0.0;
        if (arg == "--desc" ? !value(o.desc)
            : arg == "--params" ? !value(o.params)
            : arg == "--midi" ? !value(o.midi)
            : arg == "--out" ? !value(o.out)
            : arg == "--chunk-in" ? !value(o.chunkIn)
            : arg == "--chunk-out" ? !value(o.chunkOut)
            : arg == "--data" ? !value(o.data)
            : arg == "--engine" ? !value(o.engine)
            : arg == "--preset" ? !value(o.preset)
            : false)
            return false;
        if (arg == "--desc" || arg == "--params" || arg == "--midi" || arg == "--out" || arg == "--chunk-in"
            || arg == "--chunk-out" || arg == "--data" || arg == "--engine" || arg == "--preset")
            continue;
        if (arg == "--rate")
        {
            if (!number(o.rate, 8000.0, 768000.0))
                return false;
        }
        else if (arg == "--block")
        {
            if (!number(n, 1.0, 65536.0))
                return false;
            o.block = static_cast<int>(n);
        }
        else if (arg == "--length")
        {
            if (!number(o.length, 0.0, 3600.0))
                return false;
        }
        else if (arg == "--bits")
        {
            if (!number(n, 16.0, 32.0) || (n != 16.0 && n != 32.0))
            {
                error = "--bits must be 16 or 32";
                return false;
            }
            o.bits = static_cast<int>(n);
        }
        else if (arg == "--tempo")
        {
            if (!number(o.tempo, 1.0, 2000.0))
                return false;
        }
        else if (arg == "--chunk-roundtrip")
            o.roundtrip = true;
        else if (arg == "--expect-sound")
            o.expectSound = true;
        else
        {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
    }
    if ((o.desc.empty() && o.engine.empty()) || o.out.empty())
    {
        error = "--desc (or --engine) and --out are required (see --help)";
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::cout << usage;
            return 0;
        }

    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error))
        return fail(error, 2);

    std::string descText, paramsText = "[]", midiText, chunkInText;
    if (options.engine.empty() && !ZntTools::readWholeFile(options.desc, descText, error))
        return fail(error);
    if (!options.engine.empty())
    {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path(options.engine) / "data.zntz", ec))
            return fail(options.engine + ": no data.zntz in this folder");
        if (options.desc.empty())
            options.desc = options.engine;
    }
    if (!options.params.empty() && !ZntTools::readWholeFile(options.params, paramsText, error))
        return fail(error);
    if (!options.midi.empty() && !ZntTools::readWholeFile(options.midi, midiText, error))
        return fail(error);
    if (!options.chunkIn.empty() && !ZntTools::readWholeFile(options.chunkIn, chunkInText, error))
        return fail(error);

    std::vector<V3TestHost::TimedMidi> midi;
    if (!V3TestHost::parseMidiScript(midiText, options.rate, midi, error))
        return fail(options.midi + ": " + error);

    if (!options.data.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(options.data, ec);
        if (ec)
            return fail("cannot create " + options.data + ": " + ec.message());
    }

    host.sampleRate = options.rate;
    host.blockSize = options.block;
    host.time.sampleRate = options.rate;
    host.time.tempo = options.tempo;
    host.time.flags = kVstTempoValid | kVstTransportPlaying | kVstTransportChanged;

    V3TestHost::TimerPump timers;
    AEffect* effect = nullptr;
    if (options.engine.empty())
    {
        V3TestHost::setTestSynthTexts(descText, paramsText, options.data);
        effect = V3TestHost::testSynthEntry(hostCallback);
    }
    else
    {
        // The engine keeps "config.json" and user content in the user data folder.
        if (!options.data.empty())
            ::setenv("XDG_DATA_HOME", options.data.c_str(), 1);
        effect = Znt::entryPointForFolder(hostCallback, options.engine);
    }
    if (effect == nullptr || effect->magic != kEffectMagic)
        return fail("the plug-in did not build an effect");
    const auto call = [&](VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    };
    const auto close = [&] { call(effClose, 0, 0, nullptr, 0.0f); };

    char name[kVstMaxEffectNameLen] = {};
    call(effGetEffectName, 0, 0, name, 0.0f);
    if (name[0] == 0)
    {
        close();
        return fail(options.desc + ": the description has no \"name\"");
    }
    if (effect->numOutputs <= 0)
    {
        close();
        return fail(options.desc + ": the plug-in has no outputs");
    }

    call(effOpen, 0, 0, nullptr, 0.0f);
    call(effSetSampleRate, 0, 0, nullptr, static_cast<float>(options.rate));
    call(effSetBlockSize, 0, options.block, nullptr, 0.0f);
    call(effMainsChanged, 0, 1, nullptr, 0.0f);
    if (!options.preset.empty())
    {
        auto* engine = dynamic_cast<Znt::EngineVst*>(AudioEffect::fromAeffect(effect));
        auto* instrument = engine != nullptr ? engine->getInstrument() : nullptr;
        if (instrument == nullptr)
        {
            close();
            return fail("--preset needs --engine on content that starts");
        }
        engine->loadPresetFile(options.preset, "", false);
        if (instrument->internalPresetPath != options.preset)
        {
            close();
            return fail(options.preset + ": no such preset in the main content");
        }
    }
    if (!chunkInText.empty())
        call(effSetChunk, 0, static_cast<VstIntPtr>(chunkInText.size()), chunkInText.data(), 0.0f);

    const double lastEvent = midi.empty() ? 0.0 : static_cast<double>(midi.back().frame) / options.rate;
    const double seconds = options.length >= 0.0 ? options.length : std::max(1.0, lastEvent + 1.0);
    const auto totalFrames = static_cast<long long>(std::llround(seconds * options.rate));

    const int numInputs = std::max(effect->numInputs, 0);
    const int numOutputs = effect->numOutputs;
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(numInputs), std::vector<float>(static_cast<std::size_t>(options.block), 0.0f));
    std::vector<std::vector<float>> blockOut(static_cast<std::size_t>(numOutputs), std::vector<float>(static_cast<std::size_t>(options.block), 0.0f));
    std::vector<float*> inPtrs, outPtrs;
    for (auto& c : inputs)
        inPtrs.push_back(c.data());
    for (auto& c : blockOut)
        outPtrs.push_back(c.data());
    std::vector<std::vector<float>> rendered(static_cast<std::size_t>(numOutputs));
    for (auto& c : rendered)
        c.reserve(static_cast<std::size_t>(totalFrames));

    constexpr int maxEventsPerBlock = 256;
    auto eventsBlock = allocateVstEvents(maxEventsPerBlock);
    std::vector<VstMidiEvent> eventStore(maxEventsPerBlock);
    std::size_t nextEvent = 0;
    bool roundtripDone = !options.roundtrip;

    for (long long pos = 0; pos < totalFrames;)
    {
        const int frames = static_cast<int>(std::min<long long>(options.block, totalFrames - pos));
        int count = 0;
        // Events due in this block (or carried over from a full one) start at their offset.
        while (nextEvent < midi.size() && midi[nextEvent].frame < pos + frames && count < maxEventsPerBlock)
        {
            auto& e = eventStore[static_cast<std::size_t>(count)];
            e = VstMidiEvent{};
            e.deltaFrames = static_cast<VstInt32>(std::max<long long>(midi[nextEvent].frame - pos, 0));
            e.flags = kVstMidiEventIsRealtime;
            for (int b = 0; b < 3; ++b)
                e.midiData[b] = static_cast<char>(midi[nextEvent].bytes[b]);
            eventsBlock->events[count] = reinterpret_cast<VstEvent*>(&e);
            ++count;
            ++nextEvent;
        }
        eventsBlock->numEvents = count;
        if (count > 0)
            call(effProcessEvents, 0, 0, eventsBlock.get(), 0.0f);

        host.time.samplePos = static_cast<double>(pos);
        effect->processReplacing(effect, numInputs > 0 ? inPtrs.data() : nullptr, outPtrs.data(), frames);
        host.time.flags &= ~kVstTransportChanged;
        for (int c = 0; c < numOutputs; ++c)
            rendered[static_cast<std::size_t>(c)].insert(rendered[static_cast<std::size_t>(c)].end(),
                                                         blockOut[static_cast<std::size_t>(c)].begin(),
                                                         blockOut[static_cast<std::size_t>(c)].begin() + frames);
        pos += frames;

        // The host's main thread: timers advance with the rendered time; idle each block.
        timers.advance(std::chrono::microseconds(static_cast<long long>(1.0e6 * frames / options.rate)));
        call(effEditIdle, 0, 0, nullptr, 0.0f);

        if (!roundtripDone && pos * 2 >= totalFrames)
        {
            void* data = nullptr;
            const auto size = call(effGetChunk, 0, 0, &data, 0.0f);
            const std::string chunk(static_cast<const char*>(data), static_cast<std::size_t>(std::max<VstIntPtr>(size, 0)));
            call(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), const_cast<char*>(chunk.data()), 0.0f);
            roundtripDone = true;
        }
    }

    if (!options.chunkOut.empty())
    {
        void* data = nullptr;
        const auto size = call(effGetChunk, 0, 0, &data, 0.0f);
        const std::string_view chunk(static_cast<const char*>(data), static_cast<std::size_t>(std::max<VstIntPtr>(size, 0)));
        if (!Tolvane::writeFileAtomically(options.chunkOut, chunk, &error))
        {
            close();
            return fail(error);
        }
    }

    call(effMainsChanged, 0, 0, nullptr, 0.0f);
    close();

    if (!V3TestHost::writeWav(options.out, rendered, static_cast<int>(std::lround(options.rate)), options.bits, error))
        return fail(error);

    float peak = 0.0f;
    for (const auto& c : rendered)
        for (float x : c)
            peak = std::max(peak, std::fabs(x));
    std::cout << "rendered " << totalFrames << " frames, " << numOutputs << " channels, " << midi.size()
              << " events, peak " << Tolvane::formatFixed(peak, 4) << ", MIDI out " << host.midiOutEvents << "\n";
    if (!ZntTools::finishStandardOutput(error))
        return fail(error);
    if (options.expectSound && !(peak >= 0.01f))
        return fail("the output stayed silent", 3);
    return 0;
}
