// vst3host: loads a VST3 bundle through JUCE's VST3 hosting, plays a MIDI file through it,
// writes a WAV and prints the real-time factor.
#include "BundleHost.h"

#include <chrono>
#include <cstdio>

namespace
{
int usage(int status)
{
    std::fprintf(status == 0 ? stdout : stderr,
                 "usage: vst3host --bundle <V3SPERA.vst3> --midi <file.mid> --out <file.wav>\n"
                 "                [--rate <Hz, 8000..384000, 44100>] [--block <samples, 1..8192, 512>]\n"
                 "                [--tail <s, 0..60, 2>] [--expect-sound]\n"
                 "                [--preset <instrument state .json>] [--float]\n"
                 "Renders the MIDI file through the bundle's plug-in and prints the real-time factor.\n"
                 "--preset restores the state into the plug-in first, as a host restores a project;\n"
                 "--float writes 32-bit float samples (the plug-in's own) instead of 24-bit ones.\n"
                 "The MIDI file may last up to 600 s and hold up to a million events.\n");
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    juce::String bundle, midiPath, outPath, presetPath;
    bool floatSamples = false;
    double rate = 44100.0, tail = 2.0;
    int block = 512;
    bool expectSound = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        const auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String(argv[++i]) : juce::String(); };
        if (arg == "--help" || arg == "-h")
            return usage(0);
        if (arg == "--bundle")
            bundle = next();
        else if (arg == "--midi")
            midiPath = next();
        else if (arg == "--out")
            outPath = next();
        else if (arg == "--rate")
            rate = next().getDoubleValue();
        else if (arg == "--block")
            block = next().getIntValue();
        else if (arg == "--tail")
            tail = next().getDoubleValue();
        else if (arg == "--preset")
            presetPath = next();
        else if (arg == "--float")
            floatSamples = true;
        else if (arg == "--expect-sound")
            expectSound = true;
        else
        {
            std::fprintf(stderr, "vst3host: unknown option %s\n", argv[i]);
            return usage(2);
        }
    }
    if (bundle.isEmpty() || midiPath.isEmpty() || outPath.isEmpty() || !(rate >= 8000.0 && rate <= 384000.0)
        || block < 1 || block > 8192 || !(tail >= 0.0 && tail <= 60.0))
        return usage(2);

    // A folder given as the output is refused before anything is rendered, never replaced.
    if (juce::File::getCurrentWorkingDirectory().getChildFile(outPath).isDirectory())
    {
        std::fprintf(stderr, "vst3host: \"%s\" is a folder, not a file\n", outPath.toRawUTF8());
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::String error;
    const auto sequence = Vst3Host::readMidiFile(juce::File::getCurrentWorkingDirectory().getChildFile(midiPath), rate,
                                                 tail, error);
    if (!sequence)
    {
        std::fprintf(stderr, "vst3host: %s\n", error.toRawUTF8());
        return 1;
    }
    auto plugin = Vst3Host::loadBundle(juce::File::getCurrentWorkingDirectory().getChildFile(bundle), rate, block, error);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "vst3host: %s\n", error.toRawUTF8());
        return 1;
    }
    plugin->setPlayConfigDetails(0, 2, rate, block);
    plugin->prepareToPlay(rate, block);
    if (presetPath.isNotEmpty())
    {
        const juce::File preset = juce::File::getCurrentWorkingDirectory().getChildFile(presetPath);
        if (!preset.existsAsFile())
        {
            std::fprintf(stderr, "vst3host: no such preset file %s\n", preset.getFullPathName().toRawUTF8());
            return 1;
        }
        if (!Vst3Host::restoreEngineState(*plugin, preset.loadFileAsString().toStdString(), error))
        {
            std::fprintf(stderr, "vst3host: %s\n", error.toRawUTF8());
            return 1;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    const auto audio = Vst3Host::renderEvents(*plugin, sequence->events, sequence->lengthInSamples, block);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plugin->releaseResources();

    const float peak = audio.getMagnitude(0, audio.getNumSamples());
    if (!Vst3Host::writeWav(juce::File::getCurrentWorkingDirectory().getChildFile(outPath), audio, rate, error, floatSamples ? 32 : 24))
    {
        std::fprintf(stderr, "vst3host: %s\n", error.toRawUTF8());
        return 1;
    }
    const double audioSeconds = audio.getNumSamples() / rate;
    if (std::printf("%s: %.2f s of audio in %.3f s, real-time factor %.1f, peak %.3f\n", plugin->getName().toRawUTF8(),
                    audioSeconds, seconds, seconds > 0.0 ? audioSeconds / seconds : 0.0, peak) < 0
        || std::fflush(stdout) != 0)
        return 1;
    if (expectSound && !(peak > 1.0e-4f && std::isfinite(peak)))
    {
        std::fprintf(stderr, "vst3host: the render is silent\n");
        return 1;
    }
    return 0;
}
