#include "TestPatch.h"

#include "dsp/blocks/analysis/FftCore.h"
#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/J5Random.h"
#include "dsp/synths/FMSynth.h"
#include "dsp/synths/J5VeskSynthDemo.h"
#include "dsp/synths/j106/J106.h"
#include "dsp/synths/fmbass/FMBassFactory.h"
#include "dsp/synths/granular/GranularSynth.h"
#include "dsp/synths/voices/StepSequencerV2.h"
#include "dsp/synths/TestSynth.h"
#include "dsp/synths/drumsynth/DrumSynth.h"
#include "dsp/synths/electricpiano/ElectricPianoModel.h"
#include "dsp/synths/miniclone/MiniClone.h"
#include "dsp/synths/modernanalog/ModernAnalogV2.h"
#include "dsp/synths/vintagebassline/VintageBassline.h"
#include "dsp/synths/sampler/Sampler.h"
#include "dsp/synths/superanalog/SuperAnalog.h"
#include "dsp/synths/analoguepoly/AnaloguePoly.h"
#include "dsp/synths/analoguepoly/AnaloguePolyVoice.h"
#include "dsp/synths/physicalmodel/PhysicalModel.h"
#include "dsp/synths/scratcher/Scratcher.h"
#include "dsp/synths/tonewheelorgan/TonewheelOrgan.h"
#include "dsp/synths/harmonizer/Harmonizer.h"
#include "dsp/synths/vocalcords/VocalCords.h"
#include "dsp/synths/vi6/VI6.h"
#include "dsp/synths/obsynth/OBSynth.h"
#include "dsp/synths/sh101/Sh101.h"
#include "dsp/synths/patch/VESKVoiceManagedDSP.h"
#include "tools/common/MidiFileReader.h"
#include "tools/common/ToolFiles.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>

namespace J5Test
{
// Voice sizes of the engines in use ----

namespace
{
constexpr std::size_t engineVoiceSizes[] = {
    sizeof(TestSynthVoice),
    sizeof(FMSynthVoice),
    sizeof(ElectricPianoVoice),
    sizeof(SamplerVoice),
    sizeof(SuperAnalogVoice),
    sizeof(MiniCloneVoice),
    sizeof(AnaloguePolyVoice),
    sizeof(StringVoice),
    sizeof(Olvex::J5M::VI6::VI6Voice),
    sizeof(Olvex::J5M::DrumSynth::Voice),
    sizeof(Olvex::J5M::ModernAnalogV2::Voice),
};
constexpr std::size_t maxVoiceSize = *std::max_element(std::begin(engineVoiceSizes), std::end(engineVoiceSizes));
static_assert(sizeof(TestSynthVoice) <= maxVoiceSize && sizeof(FMSynthVoice) <= maxVoiceSize,
              "the pool's blocks hold the largest voice of every engine in use");
static_assert(sizeof(ElectricPianoVoice) <= maxVoiceSize, "the pool's blocks hold the electric piano's voice");
static_assert(sizeof(MiniCloneVoice) <= maxVoiceSize, "the pool's blocks hold MiniClone's voice");
static_assert(sizeof(AnaloguePolyVoice) <= maxVoiceSize, "the pool's blocks hold an AnaloguePoly voice");
static_assert(sizeof(StringVoice) <= maxVoiceSize, "the pool's blocks hold a PhysicalModel string");
static_assert(sizeof(HarmonyVoice) <= maxVoiceSize && sizeof(VoiceOfCords) <= maxVoiceSize,
              "the pool's blocks hold a Harmonizer and a VocalCords voice");
} // namespace

std::size_t largestVoiceSize() noexcept { return maxVoiceSize; }

// TestPatch ----

TestPatch::TestPatch(std::size_t voices, std::size_t voiceSize)
    : pool(std::make_unique<J5VoiceManager>(voiceSize ? voiceSize : maxVoiceSize, std::min<std::size_t>(voices, 64))),
      contentCache(std::make_unique<ContentCache>()), fadeScratch(std::make_unique<float[]>(2 * fadeCapacity))
{
    info.setSampleRate(48000.0f);
    info.blockSize = 512;
    info.setTempo(120.0);
    patchParameters[bendRangeUpParameter] = 0.1f;
    patchParameters[bendRangeDownParameter] = 0.1f;
    parts.reserve(16);
}

TestPatch::~TestPatch()
{
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        delete *it;
    parts.clear();
}

bool TestPatch::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == fourCC("J5ps"))
    {
        if (data && size != static_cast<std::int64_t>(sizeof(J5PlaySettings)))
            return false;
        activePlaySettings = data ? static_cast<const J5PlaySettings*>(data) : &playSettings;
        return true;
    }
    return false;
}

const void* TestPatch::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == J5PatchHost::key)
    {
        if (outSize)
            *outSize = sizeof(void*);
        return static_cast<J5PatchHost*>(this);
    }
    if (key == soloKey)
    {
        if (outSize)
            *outSize = 1;
        return &soloed;
    }
    return xvDSP_Parent::getData(key, outSize);
}

std::int32_t TestPatch::registerVoice(J5Voice* voice, std::int32_t group) noexcept
{
    // A voice group keeps at most its limit of rendered voices: walking from the newest, the
    // voice at which the count runs out, and every older one, are taken through their owners.
    // Voices not rendered yet (the pool's hand-out level) are neither counted nor taken.
    if (group >= 1 && group <= voiceGroupCount)
    {
        int n = voiceGroupLimit[group - 1];
        for (J5Voice* v = hostVoices; v;)
        {
            J5Voice* next = v->nextOfHost;
            if (v->group == group && v->stealLevel < J5VoiceManager::unrenderedLevel)
            {
                if (n <= 1 && v->owner)
                    v->owner->stealVoice(v, nullptr);
                --n;
            }
            v = next;
        }
    }
    voice->group = group;
    voice->nextOfHost = hostVoices;
    hostVoices = voice;
    if (polyphonyLimit > 0 && hostVoiceCount() > polyphonyLimit)
        if (J5Voice* quiet = J5VoiceManager::findQuietestVoice(voice->nextOfHost, true); quiet && quiet->owner)
            quiet->owner->stealVoice(quiet, nullptr);
    return 0;
}

void TestPatch::unregisterVoice(J5Voice* voice) noexcept
{
    for (J5Voice** link = &hostVoices; *link; link = &(*link)->nextOfHost)
        if (*link == voice)
        {
            *link = voice->nextOfHost;
            voice->nextOfHost = nullptr;
            return;
        }
}

int TestPatch::hostVoiceCount() const noexcept
{
    int n = 0;
    for (J5Voice* v = hostVoices; v; v = v->nextOfHost)
        ++n;
    return n;
}

void TestPatch::setPatchParameter(std::int32_t index, float normalised) noexcept
{
    if (index >= 0 && index < 32)
        patchParameters[index] = normalised;
}

void TestPatch::setMpeZone(bool upper, std::int32_t channels) noexcept
{
    mpeLowerChannels = upper ? 0 : channels;
    mpeUpperChannels = upper ? channels : 0;
}

xvDSP* TestPatch::getPartNode(int index) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < parts.size() ? parts[static_cast<std::size_t>(index)] : nullptr;
}

// Part fades ----

TestPatch::PartFade* TestPatch::fadeOf(const PartRecord* part) noexcept
{
    for (int i = 0; i < partFadeCount; ++i)
        if (partFadeStates[i].part == part)
            return &partFadeStates[i];
    if (partFadeCount == 32)
        return nullptr;
    partFadeStates[partFadeCount] = PartFade{part, 3, 1.0f};
    return &partFadeStates[partFadeCount++];
}

void TestPatch::fadePart(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset,
                         const ChildEntry* entry) noexcept
{
    if (!entry || !entry->part || frames <= 0)
        return;
    const PartRecord& p = *entry->part;
    PartFade* f = fadeOf(&p);
    if (!f || !p.node || frames > fadeCapacity)
    {
        renderPartEntry(out, frames, flags, offset, entry, soloed != 0);
        return;
    }
    const bool silent = p.category == 2 ? (p.muted || (soloed && !p.soloed)) : p.muted != 0;
    const float rate = info.sampleRate > 0.0f ? info.sampleRate : 44100.0f;
    float step = 32.0f / rate;
    if (step * static_cast<float>(info.blockSize) > 1.0f)
        step = 1.0f / static_cast<float>(std::max(info.blockSize, 1));
    const float n = static_cast<float>(frames);

    // Runs the node and moves the output from its own towards the input by the level.
    auto crossfade = [&](float by) {
        float* copy[2] = {fadeScratch.get(), fadeScratch.get() + fadeCapacity};
        for (int c = 0; c < 2; ++c)
            std::copy(out[c] + offset, out[c] + offset + frames, copy[c]);
        p.node->process(out, out, frames, flags, offset);
        float level = f->level;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            for (int c = 0; c < 2; ++c)
                out[c][offset + i] += (copy[c][i] - out[c][offset + i]) * level;
            level += by;
        }
        f->level = std::clamp(level, 0.0f, 1.0f);
    };

    if (!silent)
    {
        switch (f->state)
        {
        case 0: p.node->process(out, out, frames, flags, offset); return;
        case 2: return;
        case 3:
            f->level = p.category == 1 ? 0.0f : 1.0f;
            f->state = 1;
            [[fallthrough]];
        default:
            crossfade(f->level - step * n <= 0.0f ? -f->level / n : -step);
            if (f->level < 0.001f)
                f->state = 0;
            return;
        }
    }
    switch (f->state)
    {
    case 0:
        f->state = 1;
        f->level = 0.0f;
        [[fallthrough]];
    case 1:
        if (p.category == 1) // a MIDI part runs once more and switches off at once
        {
            p.node->process(out, out, frames, flags, offset);
            f->level = 1.0f;
            f->state = 2;
            fadeDone = true;
            return;
        }
        crossfade(f->level + step * n >= 1.0f ? (1.0f - f->level) / n : step);
        if (f->level > 0.999f)
        {
            f->state = 2;
            fadeDone = true;
        }
        return;
    default:
        if (p.category == 1) // the instruments behind a silent MIDI part keep sounding
            for (std::int32_t j = 1; j <= entry->nestedCount;)
            {
                fadePart(out, frames, flags, offset, entry + j);
                j += 1 + std::max(entry[j].nestedCount, 0);
            }
        return;
    }
}

void TestPatch::idleParts()
{
    if (!fadeDone)
        return;
    fadeDone = false;
    for (int i = 0; i < partFadeCount; ++i)
        if (partFadeStates[i].state == 2 && partFadeStates[i].part && partFadeStates[i].part->node)
        {
            partFadeStates[i].part->node->setStreamInfo(nullptr);
            partFadeStates[i].state = 3;
        }
}

void TestPatch::idleContent()
{
    if (contentCache)
        contentCache->idle();
}

int TestPatch::publishSettings()
{
    int taken = 0;
    for (xvDSP* node : parts)
        taken += node->setData(fourCC("J5ps"), activePlaySettings, static_cast<std::int64_t>(sizeof(J5PlaySettings))) ? 1 : 0;
    return taken;
}

void TestPatch::addPart(xvDSP* node)
{
    if (node)
        parts.push_back(node);
}

// Part lists ----

namespace
{
void flatten(const PartTree& node, std::vector<ChildEntry>& out)
{
    const std::size_t at = out.size();
    out.push_back({node.part, 0, 0});
    for (const PartTree& child : node.children)
        flatten(child, out);
    out[at].nestedCount = static_cast<std::int32_t>(out.size() - at - 1);
}
} // namespace

std::vector<ChildEntry> buildChildList(const PartTree& root)
{
    std::vector<ChildEntry> list;
    flatten(root, list);
    return list;
}

bool sendChildList(xvDSP* node, const ChildEntry* ownEntry)
{
    return node && ownEntry &&
           node->setData(fourCC("J5pc"), ownEntry, static_cast<std::int64_t>(sizeof(ChildEntry)) * (1 + ownEntry->nestedCount));
}

void processPart(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, const ChildEntry* entry,
                 bool anySoloed) noexcept
{
    renderPartEntry(out, frames, flags, offset, entry, anySoloed);
}

void deliverNested(const ChildEntry* entry, const xvEvent* event) noexcept { deliverToNested(entry, event); }

// Ledger ----

int ObserverLedger::countOf(std::int32_t kind) const noexcept
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += entries[i].kind == kind;
    return n;
}

void LedgerObserver::notify(xvDSP*, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size, float value)
{
    std::int32_t word = 0;
    if (data && size >= 4)
        std::memcpy(&word, data, 4);
    switch (kind)
    {
    case xvVoiceNotice::mayStart:
        ++ledger.asks;
        if (data && size >= 4)
        {
            const std::int32_t yes = 1;
            std::memcpy(const_cast<void*>(data), &yes, 4);
        }
        return; // asked on every note: not logged
    case xvVoiceNotice::started:
        ++ledger.starts;
        ledger.granted += word;
        break;
    case xvVoiceNotice::ended:
        ++ledger.ends;
        ledger.returned += word;
        break;
    case xvVoiceNotice::reset:
        ++ledger.resets;
        break;
    case 1:
    case 3:
    case 8:
        break;
    default:
        return;
    }
    if (ledger.count < ObserverLedger::capacity)
        ledger.entries[ledger.count++] = {kind, index, word, value};
    else
        ++ledger.dropped;
}

// Registry ----

namespace
{
template <typename T>
xvDSP* make(xvDSP_Parent* parent, xvStreamInfo* info)
{
    return new T(parent, info); // aligned new for over-aligned engines
}

// The demo does not apply its parameters at construction: the host sets its polyphony.
xvDSP* makeVeskSynthDemo(xvDSP_Parent* parent, xvStreamInfo* info)
{
    auto* demo = new J5VeskSynthDemo(parent, info);
    demo->setParameter(1, demo->getParameter(1));
    return demo;
}

/** A DrumSynth plays once a kit has loaded: the first Kick kit is chosen and loaded here (the
    host then hands the content folder, key 284, for the content layers). */
xvDSP* makeDrumSynth(xvDSP_Parent* parent, xvStreamInfo* info)
{
    auto* drums = new DrumSynth(parent, info);
    drums->setParameter(16, 0.0f);
    drums->idle();
    return drums;
}

template <typename T>
void templateReleaseStep(xvDSP* node, std::int64_t frames)
{
    static_cast<T*>(node)->releaseFinishedVoices(frames);
}

template <typename T>
std::int64_t templateActiveVoices(const xvDSP* node)
{
    return static_cast<std::int64_t>(static_cast<const T*>(node)->activeVoiceCount());
}

// Each synth issue adds its engines here.
const DspType dspTypes[] = {
    {"TestSynth", &make<TestSynth>, true, nullptr},
    {"FMSynth", &make<FMSynth>, true, nullptr},
    {"VeskSynthDemo", &makeVeskSynthDemo, false, &templateReleaseStep<J5VeskSynthDemo>,
     &templateActiveVoices<J5VeskSynthDemo>},
    {"StepSequencerV2", &make<StepSequencerV2>, true, nullptr},
    {"VintageBassline", &make<VintageBassline>, true, nullptr},
    {"ElectricPianoModel", &make<ElectricPianoModel>, true, nullptr},
    {"Sampler", &make<Sampler>, true, nullptr},
    {"SuperAnalog", &make<SuperAnalog>, true, nullptr},
    {"MiniClone", &make<MiniClone>, true, nullptr},
    {"AnaloguePoly", &make<AnaloguePoly>, false, nullptr},
    {"PhysicalModel", &make<PhysicalModel>, true, nullptr},
    {"TonewheelOrgan", &make<TonewheelOrgan>, true, nullptr},
    {"Scratcher", &make<Scratcher>, true, nullptr},
    {"VI6", &make<Olvex::J5M::VI6::VI6>, true, nullptr},
    {"DrumSynth", &makeDrumSynth, false, nullptr},
    {"J106", &make<J106>, false, &templateReleaseStep<J106>, &templateActiveVoices<J106>},
    {"FMBass", &createFMBass, false, &fmBassReleaseStep, &fmBassActiveVoices},
    {"OBSynth", &make<OBSynth>, false, &templateReleaseStep<OBSynth>, &templateActiveVoices<OBSynth>},
    {"SH101", &make<SH101::Sh101>, false, &templateReleaseStep<SH101::Sh101>, &templateActiveVoices<SH101::Sh101>},
    {"GranularSynth", &make<Olvex::J5M::Granular::GranularSynth>, false,
     &templateReleaseStep<Olvex::J5M::Granular::GranularSynth>, &templateActiveVoices<Olvex::J5M::Granular::GranularSynth>},
    {"Harmonizer", &make<Harmonizer>, true, nullptr},
    {"VocalCords", &make<VocalCords>, true, nullptr},
    {"ModernAnalogV2", &make<Olvex::J5M::ModernAnalogV2>, true, nullptr},
};
} // namespace

const DspType* findDspType(const std::string& name) noexcept
{
    for (const DspType& t : dspTypes)
        if (name == t.name)
            return &t;
    return nullptr;
}

xvDSP* createDSP(const std::string& name, xvDSP_Parent* parent, xvStreamInfo* info)
{
    const DspType* t = findDspType(name);
    return t ? t->create(parent, info) : nullptr;
}

std::vector<std::string> registeredTypeNames()
{
    std::vector<std::string> names;
    for (const DspType& t : dspTypes)
        names.emplace_back(t.name);
    return names;
}

// Event builders ----

xvEvent noteStart(int key, int velocity, float gain, std::int32_t semitones, float fine)
{
    xvEvent e;
    e.kind = 0x10;
    e.data1 = static_cast<std::uint8_t>(key);
    e.data2 = static_cast<std::uint8_t>(velocity);
    e.setInt(8, semitones);
    e.setFloat(12, fine);
    e.setFloat(16, gain);
    return e;
}

xvEvent noteStop(int key)
{
    xvEvent e;
    e.kind = 0x20;
    e.data1 = static_cast<std::uint8_t>(key);
    return e;
}

xvEvent pitchBend(float position, int upRange, int downRange, float offset)
{
    xvEvent e;
    e.kind = 0x30;
    e.data1 = static_cast<std::uint8_t>(upRange);
    e.data2 = static_cast<std::uint8_t>(downRange);
    e.setFloat(8, position);
    e.setFloat(12, offset);
    return e;
}

xvEvent controller(int number, int value) { return raw(0x40, number, value); }
xvEvent channelPressure(int value) { return raw(0x50, value, 0); }
xvEvent keyPressure(int key, int value) { return raw(0x60, key, value); }

xvEvent raw(int status, int data1, int data2)
{
    xvEvent e;
    e.kind = static_cast<std::uint8_t>(status);
    e.data1 = static_cast<std::uint8_t>(data1);
    e.data2 = static_cast<std::uint8_t>(data2);
    return e;
}

xvEvent mpeBend(int key, float bend)
{
    xvEvent e = raw(0xC0, key, 0);
    e.setFloat(16, bend); // the record has no room for the per-note ranges: receivers use their own
    return e;
}

xvEvent mpeController(int selector, int key, float value)
{
    xvEvent e = raw(0xF0, selector, key);
    e.setFloat(8, value);
    return e;
}

// BlockDriver ----

BlockDriver::BlockDriver(TestPatch& owner, const std::string& typeName, float sampleRate, int blockSize)
    : patch(owner), ledgerStore(std::make_unique<ObserverLedger>()), block(std::max(1, blockSize))
{
    type = findDspType(typeName);
    if (!type)
        return;
    patch.info.setSampleRate(sampleRate);
    patch.info.blockSize = block;
    patch.info.setTempo(120.0);
    patch.lfo1.setRate(&patch.info, sampleRate * 0.03125f);
    patch.lfo2.setRate(&patch.info, sampleRate * 0.03125f);
    node = type->create(&patch, &patch.info);
    node->setObserver(new LedgerObserver(*ledgerStore));
    node->setStreamInfo(&patch.info);
}

BlockDriver::~BlockDriver() { delete node; }

void BlockDriver::renderBlock(float* left, float* right, std::int64_t frames, const TimedEvent* events, std::size_t eventCount,
                              std::size_t& nextEvent) noexcept
{
    if (!node || frames <= 0)
        return;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    for (std::int64_t i = 0; i < frames && framesDone + i < inputFrames; ++i)
    {
        left[i] = inputLeft[framesDone + i];
        right[i] = inputRight[framesDone + i];
    }
    float* out[2] = {left, right};
    float* in[2] = {left, right};
    std::uint64_t flags = 0;
    if (type->releaseStep)
        type->releaseStep(node, frames);
    const std::int64_t end = framesDone + frames;
    patch.info.songPosition = static_cast<double>(framesDone) * patch.info.beatsPerSample;
    // The steps due up to each event go before it; those after the last one at the call's end.
    stepPatchLfos(framesDone);
    auto voicesNow = [this]() -> std::int64_t {
        return type->activeVoices ? type->activeVoices(node) : patch.getVoicePool()->getActiveVoiceCount();
    };
    const std::int64_t voicesBefore = voicesNow();
    if (type->splitAtEvents)
    {
        std::int64_t done = 0;
        while (nextEvent < eventCount && events[nextEvent].frame < end)
        {
            const std::int64_t at = std::max<std::int64_t>(events[nextEvent].frame - framesDone, 0);
            if (at > done)
            {
                node->process(in, out, at - done, &flags, done);
                done = at;
            }
            stepPatchLfos(framesDone + at);
            xvEvent e = events[nextEvent++].event;
            e.frameOffset = 0;
            node->processEvent(&e);
        }
        if (frames > done)
            node->process(in, out, frames - done, &flags, done);
        stepPatchLfos(end - 1);
    }
    else
    {
        while (nextEvent < eventCount && events[nextEvent].frame < end)
        {
            xvEvent e = events[nextEvent].event;
            e.frameOffset = static_cast<std::int32_t>(std::max<std::int64_t>(events[nextEvent].frame - framesDone, 0));
            // Controllers go in as the library's kind 0x40, as the patch sends them: the engines
            // that take events ahead hold those back to their frames, in order with the notes,
            // while MIDI's 0xB0 would act at the block's start.
            if (e.type() == 0xB0)
                e.kind = static_cast<std::uint8_t>(0x40 | (e.kind & 0x0F));
            ++nextEvent;
            node->processEvent(&e);
        }
        stepPatchLfos(end - 1);
        node->process(in, out, frames, &flags, 0);
    }
    voiceFrameCount += std::max<std::int64_t>(voicesBefore, voicesNow()) * frames;
    framesDone = end;
    // Set, not advanced: voice-slot engines move the shared position themselves.
    patch.info.songPosition = static_cast<double>(framesDone) * patch.info.beatsPerSample;
    node->idle();
}

void BlockDriver::stepPatchLfos(std::int64_t frame) noexcept
{
    for (; nextLfoStep <= frame; nextLfoStep += lfoPeriod)
    {
        const double at = static_cast<double>(nextLfoStep) * patch.info.beatsPerSample - patch.info.barStart;
        patch.lfo1.advanceBlock(static_cast<int>(lfoPeriod), at);
        patch.lfo2.advanceBlock(static_cast<int>(lfoPeriod), at);
    }
}

void BlockDriver::settle(std::int64_t frames)
{
    if (!node)
        return;
    std::vector<float> left(static_cast<std::size_t>(block)), right(left.size());
    std::size_t none = 0;
    // Exactly frames, the last call shorter: engines that keep a grid counted from the reset
    // then start the phrase at the same place on it whatever the block size.
    for (std::int64_t done = 0; done < frames; done += block)
        renderBlock(left.data(), right.data(), std::min<std::int64_t>(block, frames - done), nullptr, 0, none);
    framesDone = 0;
    nextLfoStep = 0;
    voiceFrameCount = 0;
    patch.info.songPosition = 0.0;
}

void BlockDriver::render(const std::vector<TimedEvent>& events, std::int64_t totalFrames, std::vector<float>& left,
                         std::vector<float>& right, int blockSize)
{
    const int size = blockSize > 0 ? blockSize : block;
    left.assign(static_cast<std::size_t>(std::max<std::int64_t>(totalFrames, 0)), 0.0f);
    right.assign(left.size(), 0.0f);
    std::size_t next = 0;
    for (std::int64_t done = 0; done < totalFrames;)
    {
        const std::int64_t n = std::min<std::int64_t>(size, totalFrames - done);
        renderBlock(left.data() + done, right.data() + done, n, events.data(), events.size(), next);
        done += n;
    }
}

// Utilities ----

void setRandomSeedForThread(std::uint32_t seed) noexcept
{
    seedRandomForThisThread(seed);
    std::srand(seed);
}

SampleScan scanSamples(const float* data, std::size_t count) noexcept
{
    SampleScan s;
    for (std::size_t i = 0; i < count; ++i)
    {
        const float v = data[i];
        if (!std::isfinite(v))
            ++s.nonFinite;
        else
        {
            if (std::fpclassify(v) == FP_SUBNORMAL)
                ++s.denormal;
            s.peak = std::max(s.peak, std::fabs(v));
        }
    }
    return s;
}

double zeroCrossingPitch(const float* data, std::size_t begin, std::size_t end, double sampleRate) noexcept
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i)
        if (data[i - 1] < 0.0f && data[i] >= 0.0f)
        {
            const double t = static_cast<double>(i - 1) + data[i - 1] / static_cast<double>(data[i - 1] - data[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings >= 2 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

double autocorrelationPitch(const float* data, std::size_t begin, std::size_t end, double sampleRate, double minHz, double maxHz)
{
    const auto minLag = static_cast<std::size_t>(sampleRate / maxHz);
    const auto maxLag = static_cast<std::size_t>(sampleRate / minHz);
    if (end <= begin + maxLag * 2)
        return 0.0;
    const std::size_t n = end - begin - maxLag - 1; // the longest lag reads up to end - 1
    std::vector<double> r(maxLag + 2, 0.0);
    for (std::size_t lag = minLag; lag <= maxLag + 1; ++lag)
    {
        double acc = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            acc += static_cast<double>(data[begin + i]) * data[begin + i + lag];
        r[lag] = acc;
    }
    // The first lag whose correlation comes within 90 % of the best: the period, not a multiple.
    double best = 0.0;
    for (std::size_t lag = minLag + 1; lag <= maxLag; ++lag)
        best = std::max(best, r[lag]);
    for (std::size_t lag = minLag + 1; lag <= maxLag; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double denom = a - 2.0 * b + c;
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return sampleRate / (static_cast<double>(lag) + shift);
        }
    return 0.0;
}

double fftPeakFrequency(const float* data, std::size_t begin, std::size_t end, double sampleRate, double minHz, double maxHz)
{
    std::uint32_t log2n = 0;
    while (log2n < 20 && (std::size_t{1} << (log2n + 1)) <= end - begin)
        ++log2n;
    if (end <= begin || log2n < 10)
        return 0.0;
    const std::uint32_t n = 1u << log2n;
    std::vector<float> re(n), im(n, 0.0f);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * i / n);
        re[FftCore::reverseBits(i, log2n)] = static_cast<float>(data[begin + i] * w);
    }
    FftCore::butterflies(re.data(), im.data(), 1, n, false);
    const auto lo = static_cast<std::uint32_t>(std::max(1.0, minHz * n / sampleRate));
    const auto hi = static_cast<std::uint32_t>(std::min(n / 2.0 - 2.0, maxHz * n / sampleRate));
    auto mag = [&](std::uint32_t k) { return std::log(std::hypot(re[k], im[k]) + 1e-20); };
    std::uint32_t best = lo;
    for (std::uint32_t k = lo; k <= hi; ++k)
        if (std::hypot(re[k], im[k]) > std::hypot(re[best], im[best]))
            best = k;
    const double a = mag(best - 1), b = mag(best), c = mag(best + 1);
    const double denom = a - 2.0 * b + c;
    const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return (best + shift) * sampleRate / n;
}

namespace
{
/** Complex amplitude at hz of the Hann-windowed span [start, start + length). */
std::complex<double> windowedPhasor(const float* data, std::size_t start, std::size_t length, double hz, double sampleRate) noexcept
{
    const double w = 2.0 * 3.141592653589793 * hz / sampleRate;
    const double centre = static_cast<double>(start) + 0.5 * static_cast<double>(length - 1);
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * static_cast<double>(i) / static_cast<double>(length - 1));
        const double t = static_cast<double>(start + i) - centre; // phase read at the window's centre
        sum += hann * static_cast<double>(data[start + i]) * std::polar(1.0, -w * t);
    }
    return sum;
}
} // namespace

double phaseFrequency(const float* data, std::size_t begin, std::size_t end, double sampleRate, double nominalHz) noexcept
{
    if (!(nominalHz > 0.0) || end <= begin)
        return 0.0;
    const double period = sampleRate / nominalHz;
    const auto length = static_cast<std::size_t>(8.0 * period);
    if (static_cast<double>(end - begin) < 16.0 * period || length < 8)
        return 0.0;
    double hz = nominalHz;
    // Distances of 4, 16, 64, ... periods: each step's phase stays unambiguous for the error the
    // step before it leaves.
    for (double distance = 4.0 * period;; distance *= 4.0)
    {
        const auto gap = static_cast<std::size_t>(distance);
        const std::size_t room = end - begin - length;
        const std::size_t d = std::min(gap, room);
        if (d == 0)
            break;
        const std::complex<double> a = windowedPhasor(data, begin, length, hz, sampleRate);
        const std::complex<double> b = windowedPhasor(data, begin + d, length, hz, sampleRate);
        // Each window's phase is taken at its own centre against hz, so a partial at hz keeps it;
        // the rest of hz's own advance over d samples is what the partial differs by.
        const double cyclesAtHz = hz * static_cast<double>(d) / sampleRate;
        const double turn = 2.0 * 3.141592653589793 * (cyclesAtHz - std::floor(cyclesAtHz));
        double delta = std::arg(b * std::conj(a)) - turn;
        delta = std::remainder(delta, 2.0 * 3.141592653589793);
        hz += delta * sampleRate / (2.0 * 3.141592653589793 * static_cast<double>(d));
        if (d == room)
            break;
    }
    return hz;
}

std::vector<float> rmsEnvelope(const float* data, std::size_t count, std::size_t window)
{
    std::vector<float> env;
    if (window == 0)
        return env;
    for (std::size_t i = 0; i + window <= count; i += window)
    {
        double acc = 0.0;
        for (std::size_t j = 0; j < window; ++j)
            acc += static_cast<double>(data[i + j]) * data[i + j];
        env.push_back(static_cast<float>(std::sqrt(acc / static_cast<double>(window))));
    }
    return env;
}

std::size_t silentFrom(const float* data, std::size_t count, float threshold) noexcept
{
    std::size_t from = count;
    while (from > 0 && std::fabs(data[from - 1]) < threshold)
        --from;
    return from;
}

bool loadMidiEvents(const std::string& path, double sampleRate, MidiToEvents& out, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!ZntTools::readWholeFile(path, bytes, error, 64u << 20))
        return false;
    ZntTools::MidiFileContent midi;
    if (!ZntTools::readMidiFile(bytes, midi, error))
        return false;
    out.events.clear();
    for (const ZntTools::TimedMidiMessage& m : midi.messages)
    {
        TimedEvent t;
        t.frame = static_cast<std::int64_t>(std::llround(m.seconds * sampleRate));
        const int status = m.bytes[0] & 0xF0;
        const int d1 = m.bytes[1], d2 = m.bytes[2];
        switch (status)
        {
        case 0x90:
            t.event = d2 > 0 ? noteStart(d1, d2) : noteStop(d1);
            break;
        case 0x80:
            t.event = noteStop(d1);
            break;
        case 0xE0:
        {
            const int value = (d2 << 7) | d1;
            t.event = pitchBend(static_cast<float>(std::clamp((value - 8192) / 8191.0, -1.0, 1.0)));
            break;
        }
        case 0xB0:
            t.event = raw(0xB0, d1, d2);
            break;
        case 0xD0:
            t.event = channelPressure(d1);
            break;
        case 0xA0:
            t.event = keyPressure(d1, d2);
            break;
        default:
            continue;
        }
        out.events.push_back(t);
    }
    out.lengthFrames = static_cast<std::int64_t>(std::llround(midi.lengthSeconds * sampleRate));
    return true;
}
PhraseRender renderPhrase(const std::string& path, const std::string& type, float rate, int block,
                          const std::function<void(BlockDriver&)>& prepare)
{
    PhraseRender r;
    MidiToEvents midi;
    if (!loadMidiEvents(path, rate, midi, r.error))
        return r;
    TestPatch patch;
    BlockDriver driver(patch, type, rate, block);
    if (!driver.valid())
    {
        r.error = "no engine of type " + type;
        return r;
    }
    if (prepare)
        prepare(driver);
    setRandomSeedForThread(1);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = patch.getVoicePool()->getActiveVoiceCount();
    r.hostVoicesAfter = patch.hostVoiceCount();
    return r;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) noexcept
{
    float worst = 0.0f;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}
double centsFromNearest(double hz, std::initializer_list<int> keys) noexcept
{
    double best = 1e9;
    for (int key : keys)
    {
        const double c = 1200.0 * std::log2(hz / (440.0 * std::exp2((key - 69) / 12.0)));
        if (std::fabs(c) < std::fabs(best))
            best = c;
    }
    return best;
}
} // namespace J5Test
