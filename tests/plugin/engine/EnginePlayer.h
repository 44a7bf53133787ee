#pragma once

// One engine instance playing a shipped preset through its VST 2.4 face, block by block, as a
// host drives it on the packed default content.

#include "tests/plugin/engine/EnginePhrases.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"

#include <string>
#include <vector>

namespace EngineTest
{
/** One engine instance playing one shipped preset, at a rate and a host block size. */
class Player
{
public:
    Player(Environment& env, const Content& content, float sampleRate, int blockFrames, const std::string& preset)
        : rate(sampleRate), block(blockFrames), left(static_cast<std::size_t>(blockFrames)), right(static_cast<std::size_t>(blockFrames))
    {
        engine = env.open(content);
        engine->setSampleRate(rate);
        engine->setBlockSize(block);
        engine->resume();
        const std::string shortForm = R"({"internalPresetPath":")" + preset + R"("})";
        engine->setChunk(const_cast<char*>(shortForm.data()), static_cast<VstInt32>(shortForm.size()));
        loaded = engine->getInstrument() != nullptr && engine->getInstrument()->internalPresetPath == preset;
    }
    ~Player()
    {
        engine->suspend();
        Environment::close(engine);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    /** frames of the phrase in host blocks, each event at its frame. */
    Phrases::Take play(const Phrases::Phrase& phrase, int frames)
    {
        Phrases::Take take;
        take.reserve(2 * static_cast<std::size_t>(frames));
        float* outputs[] = {left.data(), right.data()};
        std::size_t next = 0;
        for (int done = 0; done < frames; done += block)
        {
            const int count = std::min(block, frames - done);
            next = sent.send(*engine, phrase, next, done, count);
            engine->processReplacing(nullptr, outputs, count);
            for (int i = 0; i < count; ++i)
            {
                take.push_back(left[static_cast<std::size_t>(i)]);
                take.push_back(right[static_cast<std::size_t>(i)]);
            }
        }
        return take;
    }

    std::string state()
    {
        void* data = nullptr;
        const VstInt32 size = engine->getChunk(&data);
        return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
    }
    void restore(std::string state) { engine->setChunk(state.data(), static_cast<VstInt32>(state.size())); }
    /** A host's reset: processing stopped and started again. */
    void reset()
    {
        engine->suspend();
        engine->resume();
    }
    /** A host's release and prepare, with the same rate and block size. */
    void prepare()
    {
        engine->suspend();
        engine->setSampleRate(rate);
        engine->setBlockSize(block);
        engine->resume();
    }

    /** The host sets parameter index to value (0..1). */
    void set(int index, float value) { engine->setParameter(index, value); }

    /** The host loads preset by name, as the editor's browser does. */
    void load(const std::string& preset) { engine->loadPresetFile(preset, "", false); }

    /** A chord struck with the sustain pedal down, a bend up, the mod wheel up, expression low
        and pressure on the channel and the keys, held for 0.3 s: no note-off, no pedal up, no
        controller back, as when the host stops between them. */
    void playHeld()
    {
        Phrases::Phrase held;
        held.push_back({0, 0xB0, 64, 127});
        held.push_back({0, 0xE0, 0x00, 0x60});
        held.push_back({0, 0xB0, 1, 127});
        held.push_back({0, 0xB0, 11, 20});
        held.push_back({0, 0xD0, 100, 0});
        for (const std::uint8_t key : {50, 57, 62, 65})
        {
            held.push_back({1, 0x90, key, 110});
            held.push_back({2, 0xA0, key, 90});
        }
        (void)play(held, static_cast<int>(0.3f * rate));
    }

    /** A host's release and prepare at another rate and block size. */
    void prepareAt(float sampleRate, int blockFrames)
    {
        engine->suspend();
        rate = sampleRate;
        block = blockFrames;
        left.assign(static_cast<std::size_t>(block), 0.0f);
        right.assign(static_cast<std::size_t>(block), 0.0f);
        engine->setSampleRate(rate);
        engine->setBlockSize(block);
        engine->resume();
    }

    /** Every layer of the loaded preset ends a voice it must stop at once, into its tail. */
    void stealFast()
    {
        engine->getInstrument()->getLayers().forEach([](Znt::ZntLayer* layer) { layer->getLayerSettings().fastVoiceStealing = true; });
    }

    /** The tail the plug-in tells its host, in frames at its rate (0: none, the host may stop
        calling it as soon as its input ends). */
    [[nodiscard]] int reportedTail() const
    {
        return (engine->getAeffect()->flags & effFlagsNoSoundInStop) != 0 ? 0 : static_cast<int>(engine->getGetTailSize());
    }

    /** The bend in semitones the preset's first layer gives the notes of a MIDI channel (0..15). */
    [[nodiscard]] float channelBend(int channel) const
    {
        Znt::ZntLayer* layer = engine->getInstrument()->getLayers().at(0);
        return layer != nullptr ? layer->getChannelPitchBend(channel) : 0.0f;
    }

    bool loaded = false;

private:
    Znt::V3SPERA* engine = nullptr;
    float rate;
    int block;
    std::vector<float> left, right;
    Phrases::PhraseEvents sent;
};
} // namespace EngineTest
