#pragma once

// Small nodes registered as part types in the patch tests: a recording part ("X" family) with
// two primary rows and one secondary list row, a recording synth, and a MIDI part.

#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/patch/J5Patch.h"
#include "dsp/synths/voices/J5MidiPart.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace PatchTest
{
using namespace Olvex::J5M;

struct Received
{
    int kind, data1, data2;
    std::int32_t tag;
    float at8, at16;
};

inline const xvParameterTypeFloat& plainType()
{
    static const xvParameterTypeFloat t("%.2f", nullptr, 0.0f, 1.0f);
    return t;
}
inline const xvParameterTypeString& modeType()
{
    static const xvParameterTypeString t("Soft|Hard|Wild");
    return t;
}
inline const xvParameterInfo* recorderTable()
{
    static const xvParameterInfo rows[] = {
        {"Gain", "Gain", &plainType(), nullptr, 0, 0, 0.25f, 0},
        {"Level", "Level", &plainType(), nullptr, 1, 0, 0.5f, 0},
        {"Mode", "Mode", &modeType(), nullptr, 2, 0, 0.0f, 0},
    };
    return rows;
}

/** Records events; process adds `add` to channels 0 and 1 (0 leaves the audio alone). */
class Recorder : public xvDSP
{
public:
    Recorder(xvDSP_Parent* parent, xvStreamInfo* info) : xvDSP(parent, info)
    {
        initParameters(recorderTable(), 2, 3);
        ++alive();
    }
    ~Recorder() override { --alive(); }
    /** Recorders not yet destroyed. */
    static std::atomic<int>& alive()
    {
        static std::atomic<int> count{0};
        return count;
    }
    int processEvent(const xvEvent* e) noexcept override
    {
        if (events.size() < events.capacity())
            events.push_back({e->kind, e->data1, e->data2, e->frameOffset, e->floatAt(8), e->floatAt(16)});
        return 1;
    }
    void process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override
    {
        ++processed;
        if (add == 0.0f)
        {
            if (!(*flags & xvProcessFlags::inputSilent))
                *flags &= ~xvProcessFlags::outputSilent;
            return;
        }
        if (*flags & xvProcessFlags::outputUnset)
            for (int c = 0; c < 2; ++c)
                std::memset(out[c] + offset, 0, static_cast<std::size_t>(frames) * sizeof(float));
        for (int c = 0; c < 2; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                out[c][offset + i] += add;
        *flags &= ~(xvProcessFlags::outputSilent | xvProcessFlags::outputUnset | xvProcessFlags::inputSilent);
    }
    bool setStreamInfo(xvStreamInfo* info) override
    {
        ++cleared;
        return xvDSP::setStreamInfo(info);
    }
    void reset(bool full) noexcept override { lastReset = full ? 2 : 1; }

    std::vector<Received> events = [] {
        std::vector<Received> v;
        v.reserve(256);
        return v;
    }();
    float add = 0.0f;
    int processed = 0, cleared = 0, lastReset = 0;
};

/** What an observer heard (kept apart from the observer, which its node deletes). */
struct ObserverLog
{
    struct Entry
    {
        std::int32_t kind, index;
        float value;
    };
    std::vector<Entry> entries;
};
class LogObserver : public xvObserver
{
public:
    explicit LogObserver(ObserverLog& target) : log(target) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float value) override
    {
        log.entries.push_back({kind, index, value});
    }

private:
    ObserverLog& log;
};

/** Registers the test types once, before the factory's own table (so they win). */
inline void registerTestTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    J5Part::registerType("X", [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* { return new Recorder(p, i); }, 4);
    J5Part::registerType("Synth", [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* {
        auto* r = new Recorder(p, i);
        r->add = 1.0f;
        return r;
    }, 2);
    J5Part::registerType("Fx", [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* {
        auto* r = new Recorder(p, i);
        r->add = 0.5f;
        return r;
    }, 4);
    J5Part::registerType("Midi", [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* { return new J5MidiPart(p, i); }, 1);
}

/** A patch with its stream manager at 48 kHz, 64-frame blocks, and part helpers. */
struct PatchRig
{
    PatchRig(float rate = 48000.0f, int block = 64)
    {
        registerTestTypes();
        info.setSampleRate(rate);
        info.blockSize = block;
        manager.prepare(block, 2, 0);
        patch = std::make_unique<J5Patch>(nullptr, &info, nullptr, nullptr, &manager);
        patch->setStreamInfo(&info);
        left.assign(static_cast<std::size_t>(block), 0.0f);
        right.assign(static_cast<std::size_t>(block), 0.0f);
        scratch.assign(static_cast<std::size_t>(block) * 8, 0.0f);
    }

    static std::string partText(const char* type, const char* extra = "")
    {
        return std::string("<J5Part Type=\"") + type + "\"" + extra + "/>";
    }
    bool insert(int index, const char* type, const char* extra = "")
    {
        const std::string t = partText(type, extra);
        return patch->insertPart(index, t.c_str(), static_cast<std::int64_t>(t.size()), true);
    }
    Recorder* recorder(int index) { return static_cast<Recorder*>(patch->getPartNode(index)); }

    /** One block through the patch; the output stage writes into the stream manager. */
    void block(int frames = 0)
    {
        const int n = frames > 0 ? frames : info.blockSize;
        float* outs[2] = {left.data(), right.data()};
        float* parts[8];
        for (int c = 0; c < 8; ++c)
            parts[c] = scratch.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(info.blockSize);
        manager.beginBlock(nullptr, outs, n, 0);
        std::uint64_t flags = 0;
        patch->process(parts, parts, n, &flags, 0); // the parts' buffers; the output stage feeds the manager
        manager.endBlock(n, 0);
    }
    int send(int status, int d1, int d2)
    {
        xvEvent e;
        e.kind = static_cast<std::uint8_t>(status);
        e.data1 = static_cast<std::uint8_t>(d1);
        e.data2 = static_cast<std::uint8_t>(d2);
        return patch->processEvent(&e);
    }

    xvStreamInfo info;
    J5StreamManager manager;
    std::unique_ptr<J5Patch> patch;
    std::vector<float> left, right, scratch;
};
} // namespace PatchTest
