#pragma once

// An instrument hosted at a sample rate with 128-frame spans, built from a state document, that
// plays one note at a time: the stage on which the adapted effects are heard in their rack.

#include "engine/adapters/AdapterModules.h"
#include "tests/support/engine/BareHost.h"
#include "engine/modules/J5EffectRows.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/PluginEvents.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/MidiEvents.h"
#include "kernel/VstPlugin.h"
#include "platform/vst2/VstInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace V3Test::Adapters
{
/** A stereo signal. */
struct Stereo
{
    std::vector<float> left, right;

    [[nodiscard]] std::size_t size() const noexcept { return left.size(); }
    /** Room for frames more, so that rendering into it allocates nothing. */
    void reserve(std::size_t frames)
    {
        left.reserve(size() + frames);
        right.reserve(size() + frames);
    }
    [[nodiscard]] float peak(std::size_t from = 0, std::size_t to = SIZE_MAX) const noexcept
    {
        float p = 0.0f;
        for (std::size_t i = from; i < std::min(to, size()); ++i)
            p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        return p;
    }
    /** Mean square over both channels of frames from..to. */
    [[nodiscard]] double energy(std::size_t from = 0, std::size_t to = SIZE_MAX) const noexcept
    {
        double e = 0.0;
        std::size_t n = 0;
        for (std::size_t i = from; i < std::min(to, size()); ++i, ++n)
            e += double(left[i]) * left[i] + double(right[i]) * right[i];
        return n > 0 ? e / (2.0 * double(n)) : 0.0;
    }
    [[nodiscard]] bool finite() const noexcept
    {
        for (std::size_t i = 0; i < size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return false;
        return true;
    }
};

/** One layer of "@QuilloOsc" at its defaults and the given entries in the instrument's effect
    rack ("fxs"), as a state document. */
inline std::string quilloInstrumentWith(const std::string& rackEntries)
{
    return R"({"path":"@ZntInstrument","uid":"Instrument",
        "layers":[{"path":"@ZntLayer","uid":"L","oscs":[{"path":"@QuilloOsc","uid":"osc"}]}],
        "fxs":{"a":[)" + rackEntries + "]}}";
}

inline picojson::value parseDocument(const std::string& text)
{
    picojson::value document;
    const std::string error = Tolvane::JsonText::parse(text, document);
    EXPECT_TRUE(error.empty()) << error;
    return document;
}

class AdaptedRig
{
public:
    static constexpr int kSpan = 128;

    explicit AdaptedRig(float sampleRate = 44100.0f)
    {
        Tolvane::setMainThread();
        Znt::registerAllModules();
        host = std::make_unique<Host>();
        host->setSampleRate(sampleRate);
        host->setBlockSize(kSpan);
        host->updateTempo(120.0f);
        project.hub = host->hub();
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "Instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        host->setInternalPlugin(instrument.get());
        instrument->makePrimary(true);
        instrument->start();
    }
    ~AdaptedRig()
    {
        instrument->stop();
        host->setInternalPlugin(nullptr);
        instrument.reset();
        host.reset();
    }
    AdaptedRig(const AdaptedRig&) = delete;
    AdaptedRig& operator=(const AdaptedRig&) = delete;

    bool load(const picojson::value& document) { return instrument->setState(document); }

    void noteOn(std::uint8_t key, std::uint8_t velocity = 100) { queue(0x90, key, velocity); }
    void noteOff(std::uint8_t key) { queue(0x80, key, 0); }

    /** Renders frames in 128-frame spans (the queued notes at the first), appended to out.
        Allocates nothing when out has room (Stereo::reserve). */
    void render(Stereo& out, int frames)
    {
        for (int done = 0; done < frames; done += kSpan)
        {
            const int count = std::min(kSpan, frames - done);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* outs[2] = {left.data(), right.data()};
            instrument->processEventsAndRender(pending > 0 ? &reader : nullptr, nullptr, outs, count);
            pending = 0;
            out.left.insert(out.left.end(), left.begin(), left.begin() + count);
            out.right.insert(out.right.end(), right.begin(), right.begin() + count);
        }
    }

    /** Note held for holdSeconds, then released; totalSeconds rendered in all. */
    Stereo playNote(std::uint8_t key, double holdSeconds, double totalSeconds)
    {
        Stereo out;
        const int hold = static_cast<int>(std::lround(holdSeconds * sampleRate()));
        const int total = static_cast<int>(std::lround(totalSeconds * sampleRate()));
        noteOn(key);
        render(out, hold);
        noteOff(key);
        render(out, total - hold);
        return out;
    }

    [[nodiscard]] float sampleRate() const { return host->getSampleRate(); }

    using Host = V3Test::BareHost;

    std::unique_ptr<Host> host;
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;

private:
    void queue(std::uint8_t status, std::uint8_t key, std::uint8_t velocity)
    {
        Tolvane::makeVstMidiEvent(records[pending], status, key, velocity, 0, 0);
        block->events[pending] = reinterpret_cast<VstEvent*>(&records[pending]);
        block->numEvents = ++pending;
        reader.setEvents(block.get());
    }

    std::vector<float> left = std::vector<float>(kSpan), right = std::vector<float>(kSpan);
    VstEventsPtr block = allocateVstEvents(2);
    VstMidiEvent records[2]{};
    int pending = 0;
    Tolvane::MidiEventsSource reader;
};
} // namespace V3Test::Adapters
