#include "BundleHost.h"

#include "kernel/JsonObject.h"
#include "platform/base/AtomicFile.h"
#include "plugin/records/FxRecord.h"
#include "tools/common/MidiFileReader.h"
#include "tools/common/ToolFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace juce
{
// JUCE's own pass of the message loop (Linux), without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace Vst3Host
{
namespace
{
constexpr std::size_t maxMidiFileBytes = std::size_t{64} << 20;
constexpr int maxMessagesPerBlock = 2048;
} // namespace

void settle(int milliseconds)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
    {
        juce::Thread::sleep(milliseconds);
        return;
    }
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(0, milliseconds));
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle(const juce::File& bundle, double sampleRate, int blockSize,
                                                      juce::String& error, bool settleAfter)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    if (!bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName();
        return nullptr;
    }
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in in " + bundle.getFullPathName();
        return nullptr;
    }
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be created";
    // A host runs its message loop: the plug-in finishes its start (the initial preset) there.
    if (instance != nullptr && settleAfter)
        settle();
    return instance;
}

namespace
{
/** Messages JUCE's VST3 hosting turns into parameter values at the start of the block (through
    the plug-in's MIDI mapping), whatever their position in it: controllers, pitch bend and
    channel pressure. */
bool reachesTheBlockStart(const juce::MidiMessage& m)
{
    return m.isController() || m.isPitchWheel() || m.isChannelPressure();
}
} // namespace

juce::AudioBuffer<float> renderEvents(juce::AudioPluginInstance& plugin, const std::vector<TimedMidiEvent>& events,
                                      int numSamples, int blockSize)
{
    const int channels = std::max(2, std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> out(2, std::max(0, numSamples));
    out.clear();
    juce::AudioBuffer<float> block(channels, std::max(1, blockSize));
    juce::MidiBuffer blockMidi;
    // The events walk once from the first block to the last: a block's look-ups start where the
    // one before stopped, so a file of a million events costs a million steps, not one scan of
    // the file a block.
    std::size_t next = 0;
    while (next < events.size() && events[next].position < 0)
        ++next;
    const auto process = [&](int start, int n) {
        block.setSize(channels, n, false, false, true);
        block.clear();
        blockMidi.clear();
        // JUCE's VST3 hosting sends a block's first 2,048 messages and drops the rest, so more
        // are not added (each addition walks the buffer: past that a block's cost would grow as
        // the square of its messages).
        for (int added = 0; next < events.size() && events[next].position < start + n; ++next)
            if (added < maxMessagesPerBlock && blockMidi.addEvent(events[next].message, events[next].position - start))
                ++added;
        plugin.processBlock(block, blockMidi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, block, std::min(c, block.getNumChannels() - 1), 0, n);
    };
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int end = std::min(start + blockSize, numSamples);
        // A block is cut before each such message inside it, so that it reaches the plug-in at
        // its own frame, as a host with sample-accurate automation sends it.
        int from = start;
        for (std::size_t i = next; i < events.size() && events[i].position < end; ++i)
            if (events[i].position > from && reachesTheBlockStart(events[i].message))
            {
                process(from, events[i].position - from);
                from = events[i].position;
            }
        process(from, end - from);
    }
    return out;
}

juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, const juce::MidiBuffer& midi, int numSamples,
                                int blockSize)
{
    std::vector<TimedMidiEvent> events;
    for (const auto metadata : midi)
        events.push_back({metadata.samplePosition, metadata.getMessage()});
    return renderEvents(plugin, events, numSamples, blockSize);
}

std::optional<MidiSequence> readMidiFile(const juce::File& file, double sampleRate, double tailSeconds,
                                         juce::String& error)
{
    // The tools' own reader with its bounds (events, length, a zero time division), as zntrender
    // reads: JUCE's reader takes a zero division as seconds per tick and a zero SMPTE resolution
    // as infinite ticks, and bounds neither the length nor the event count, so a file of a few
    // bytes asked for a render of years, past what an int of samples holds.
    std::string text;
    std::vector<std::uint8_t> bytes;
    ZntTools::MidiFileContent content;
    if (!ZntTools::readWholeFile(file.getFullPathName().toStdString(), bytes, text, maxMidiFileBytes)
        || !ZntTools::readMidiFile(bytes, content, text))
    {
        error = "not a standard MIDI file that can be played: " + file.getFullPathName() + ": " + juce::String(text);
        return std::nullopt;
    }
    MidiSequence sequence;
    double last = 0.0;
    for (const auto& message : content.messages)
    {
        last = std::max(last, message.seconds);
        sequence.events.push_back({static_cast<int>(std::llround(message.seconds * sampleRate)),
                                   juce::MidiMessage(message.bytes, message.size, message.seconds)});
    }
    sequence.lengthInSamples = static_cast<int>((last + tailSeconds) * sampleRate);
    return sequence;
}

std::optional<juce::MemoryBlock> stateHoldingEngineText(juce::AudioPluginInstance& plugin, const std::string& text)
{
    namespace Fx = ZntBridge::FxRecord;
    juce::MemoryBlock current;
    plugin.getStateInformation(current);
    auto xml = juce::AudioProcessor::getXmlFromBinary(current.getData(), static_cast<int>(current.getSize()));
    juce::XmlElement* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock record;
    if (component != nullptr)
        record.fromBase64Encoding(component->getAllSubText());
    const auto header = Fx::readHeader(static_cast<const unsigned char*>(record.getData()), record.getSize());
    if (!header)
        return std::nullopt;
    const auto chunk = Fx::makeBankChunk(header->pluginId, header->pluginVersion, header->count,
                                         std::vector<unsigned char>(text.begin(), text.end()));
    component->deleteAllTextElements();
    component->addTextElement(juce::MemoryBlock(chunk.data(), chunk.size()).toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(*xml, state);
    return state;
}

bool restoreEngineState(juce::AudioPluginInstance& plugin, const std::string& text, juce::String& error)
{
    // The plug-in refuses a text that is no instrument state and keeps the sound it had, and a
    // host hears nothing of it: so such a text is refused here, before it is sent.
    picojson::value document;
    const std::string parseError = Tolvane::JsonText::parse(text, document);
    if (!parseError.empty())
    {
        std::string printable;
        for (const char c : parseError.substr(0, 160))
            printable += c >= 0x20 && c < 0x7F ? c : '?';
        error = "the preset is not valid JSON: " + juce::String(printable);
        return false;
    }
    if (Tolvane::Json::getString(document, "path", "") != "@ZntInstrument")
    {
        error = "the preset is not an instrument state document (its \"path\" must be \"@ZntInstrument\")";
        return false;
    }
    const auto state = stateHoldingEngineText(plugin, text);
    if (!state)
    {
        error = "the plug-in's state holds no engine record";
        return false;
    }
    plugin.setStateInformation(state->getData(), static_cast<int>(state->getSize()));
    settle();
    return true;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error, int bits)
{
    if (file.isDirectory())
    {
        error = "\"" + file.getFullPathName() + "\" is a folder, not a file";
        return false;
    }
    juce::MemoryBlock wavBytes;
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::MemoryOutputStream>(wavBytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(audio.getNumChannels()), bits == 32 ? 32 : 24, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot make a WAV writer";
            return false;
        }
        stream.release(); // the writer owns it now
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()) || !writer->flush())
        {
            error = "cannot encode the WAV";
            return false;
        }
    } // the writer completes the header as it closes
    std::string why;
    if (!Tolvane::writeFileAtomically(file.getFullPathName().toStdString(),
                                      std::string_view(static_cast<const char*>(wavBytes.getData()), wavBytes.getSize()),
                                      &why))
    {
        error = juce::String::fromUTF8(why.c_str());
        return false;
    }
    return true;
}
} // namespace Vst3Host
