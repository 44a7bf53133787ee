#pragma once

#include "kernel/Json.h"
#include "kernel/ModulationLink.h"
#include "kernel/SpanScheduler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Tolvane
{
class IBlockSizeBuffers;
class TuningScale;
} // namespace Tolvane

namespace Znt
{
class FileSystem;
class ITempoDivisions;
class PluginEvents;
class PluginsRegistryHolder;
class RenderEpochs;
class ZntInstrument;
class ZntLayer;
class ZntModulator;
class ZntOsc;
class ILayerHost;
class ZntPlugin;
template <typename T>
class ZntModuleStack;
using ModulatorsStack = ZntModuleStack<ZntModulator>;

/** The project settings a module reads (the project's description values). */
struct ModuleProjectSettings
{
    int maxPolyphony = 64;                      ///< "maxPolyphony"
    int voiceManagerPolyphonyScaling = 4;       ///< "voiceManagerPolyphonyScaling"
    float panCenterGainCompensation = 1.0f;     ///< "panCenterGainCompensation", linear gain
    float linearPanCenterGainCompensation = 1.0f; ///< "linearPanCenterGainCompensation", linear gain
    int blockSize = 128;                        ///< internal block size in frames
    int midiNoteDisplayOffset = 0;              ///< "midiNoteDisplayOffset", octaves added to note names
    int maxLinuxPolyphony = 16;                 ///< "maxLinuxPolyphony"
};

/** What a module needs of the instrument that owns it. The instrument implements it; tests use
    a small fixture. Every operation runs on the main thread unless its comment says otherwise.

    A module keeps a pointer to its host for its whole life (constructor argument, then
    ZntPlugin::setInstrument). */
class IModuleHost
{
public:
    virtual ~IModuleHost() = default;

    /** The engine's event hub every module of this instrument uses (may be null). */
    [[nodiscard]] virtual PluginEvents* getEventHub() noexcept = 0;
    /** The uid registry every module of this instrument registers in (may be null). */
    [[nodiscard]] virtual PluginsRegistryHolder* getUidRegistry() noexcept = 0;
    /** The project's settings, or null without a project (modules then use the defaults of
        ModuleProjectSettings where a value is needed). */
    [[nodiscard]] virtual const ModuleProjectSettings* getProjectSettings() const noexcept = 0;
    /** The member of the plug-in description's "overrideSettings" object for this module type
        id, or null. */
    [[nodiscard]] virtual const picojson::value* getOverrideSettings(const std::string& moduleTypeId) const = 0;
    /** The project's tempo-division table, or null. */
    [[nodiscard]] virtual ITempoDivisions* getTempoDivisions() noexcept = 0;
    /** A new, empty table for a module's own divisions, or null when the project has none. */
    [[nodiscard]] virtual std::unique_ptr<ITempoDivisions> createTempoDivisions() = 0;
    /** The instrument's tuning scale; null falls back to the process-wide default. Audio thread. */
    [[nodiscard]] virtual const Tolvane::TuningScale* getTuningScale() const noexcept = 0;

    /** A module was attached (ZntPlugin::setInstrument): keep it when its descriptor has
        FLAG_BUS. */
    virtual void registerModule(ZntPlugin* module) = 0;
    /** A module is being released: forget it wherever it is kept; nothing when unknown. */
    virtual void unregisterModule(ZntPlugin* module) = 0;
    /** Posts the layout-changed notification to the main-thread queue; returns at once. */
    virtual void notifyLayoutChanged(bool changed) = 0;
    /** A copy of an instrument-level module in the matching rack, or null. */
    virtual ZntPlugin* duplicateModule(ZntPlugin* module) = 0;

    /** The instrument's reader count (nests; each acquire needs one release). */
    virtual void acquireReader() noexcept = 0;
    virtual void releaseReader() noexcept = 0;
    /** Render suspension: while held, the audio thread renders silence and keeps incoming MIDI,
        so the main thread may touch live voices. Nests. */
    virtual void beginRenderSuspension() noexcept = 0;
    virtual void endRenderSuspension() noexcept = 0;

    /** A new module uid for a module that must give up its uid (rack edits). The instrument
        answers Znt::generatePluginUid(). */
    [[nodiscard]] virtual std::string generateUid() = 0;
    /** Increments the uid-copy counter (starts at 0) and returns the new value. */
    virtual std::int64_t nextUidCopyCounter() noexcept = 0;
    /** True while a preset is being loaded (effects skip the bypass fade). */
    [[nodiscard]] virtual bool isLoadingPreset() const noexcept = 0;
    /** Shared scratch audio buffers for one span (audio thread), or null. */
    [[nodiscard]] virtual Tolvane::IBlockSizeBuffers* getScratchBuffers() noexcept = 0;
    /** The pool live modulation links are taken from, or null. */
    [[nodiscard]] virtual Tolvane::ModulationLinkPool* getModulationLinkPool() noexcept = 0;
    /** Adds to the count of links the state being applied will create (the pool is grown after
        the load). */
    virtual void addPendingLinkCount(int count) = 0;

    /** Numbers the note starts of the voices that draw noise (audio thread): each call gives the
        next number, from 0 at the instrument's start, a host reset, a state load and the song's
        start, so each note draws a sequence of its own while a render after a reset, or a song
        played again from a stop, repeats the first. Hosts that do not count give 0. */
    [[nodiscard]] virtual std::uint64_t nextNoteStart() noexcept { return 0; }

    /** The real instrument behind this host, or null (test fixtures). */
    [[nodiscard]] virtual ZntInstrument* asInstrument() noexcept { return nullptr; }
    /** The instrument's global modulators, whose running voices modulate every layer's voices;
        null when the host has none (test fixtures). */
    [[nodiscard]] virtual ModulatorsStack* getGlobalModulators() noexcept { return nullptr; }
    /** Calls visit(context, module) for every oscillator module of the layers that render after
        the layer after in each span of the instrument (in their order; none while a layer plays
        solo, none of a layer that is off). Audio thread: each rack walked under its reader count;
        nothing allocates. Hosts without layers visit nothing. */
    virtual void visitLaterOscillators(const ILayerHost* after, void (*visit)(void* context, ZntOsc& module) noexcept,
                                       void* context) noexcept
    {
    }

    // Content (panel presets) ----
    /** The project's main content file system (its first pack), or null without one. */
    [[nodiscard]] virtual FileSystem* getMainContentFileSystem() noexcept { return nullptr; }
    /** The project's user content file system, or null without one. */
    [[nodiscard]] virtual FileSystem* getUserContentFileSystem() noexcept { return nullptr; }
    /** The plug-in description's member key, or null (no description, or no such member). */
    [[nodiscard]] virtual const picojson::value* getDescriptionMember(const std::string& key) const { return nullptr; }
    /** The id of the content pack the current preset came from; empty for the project's first. */
    [[nodiscard]] virtual std::string getCurrentContentPackId() const { return {}; }
    /** A module did not find content it needs (a wavetable file): the user is told once the
        preset load under way is over (a warning box, on standard error in the tools). */
    virtual void reportMissingContent(const std::string& message) {}
};

/** What a module needs of the layer that holds it. The layer (itself a module) implements it. */
class ILayerHost
{
public:
    virtual ~ILayerHost() = default;

    /** The layer as a module (its uid, host and duplicateChild). */
    [[nodiscard]] virtual ZntPlugin& getLayerModule() noexcept = 0;
    /** The layer's polyphony setting (1 = one voice at a time). */
    [[nodiscard]] virtual unsigned getPolyphony() const noexcept = 0;
    /** Marks that a parameter of one of the layer's modules changed. Any thread. */
    virtual void setParametersChanged() noexcept = 0;
    /** The real layer, or null (test fixtures). */
    [[nodiscard]] virtual ZntLayer* asLayer() noexcept { return nullptr; }
    /** The layer's global-level modulators, whose running voices modulate each of the layer's
        voices; null when the layer has none (test fixtures). */
    [[nodiscard]] virtual ModulatorsStack* getGlobalModulators() noexcept { return nullptr; }
    /** Numbers the layer's render spans (audio thread): every voice of the layer renders once
        per span, with the same frame count and no event in between, so voices may render
        together. 0 where nothing counts them. */
    [[nodiscard]] std::uint64_t getSpanSerial() const noexcept { return spanSerial; }

    /** The layer's render epoch. It moves whenever something may have changed how the layer's
        voices render, other than the samples they rendered: a control tick, any MIDI the layer
        takes, a voice event (start, note, fade, steal, release), the end of a render
        suspension, a rate or state change. While it stays, a voice that rendered in full in
        this epoch renders the next spans the same way and may skip the checks and the block
        values that gave that way (its held render): their outcome cannot have changed. 0 (a
        layer that does not count epochs) allows no held render. Read on the audio thread; only
        the layer's RenderEpochs moves it, at the entry of each kind of event. */
    [[nodiscard]] std::uint64_t getRenderEpoch() const noexcept { return renderEpoch.load(std::memory_order_relaxed); }
    /** A source that renders the samples of several voices in the layer's held spans (a batch of
        oscillator voices in lanes) broke up outside the layer's own events: the held spans must
        not run it again. Nothing where the layer does not count epochs. */
    virtual void sharedSourceBroken() noexcept {}

    /** Whether layers allow held renders (on by default); off, every span renders in full, the
        reference form. Process-wide, any thread; the samples are the same either way. */
    static void setHeldRendersAllowed(bool allowed) noexcept { heldRendersAllowed().store(allowed, std::memory_order_relaxed); }
    [[nodiscard]] static bool getHeldRendersAllowed() noexcept { return heldRendersAllowed().load(std::memory_order_relaxed); }

    /** Whether held renders run the effects of several voices side by side where the effects
        offer it (on by default); off, each voice's effects render on their own, the reference
        form. Process-wide, any thread; the samples are the same either way. */
    static void setLaneRendersAllowed(bool allowed) noexcept { laneRendersAllowed().store(allowed, std::memory_order_relaxed); }
    [[nodiscard]] static bool getLaneRendersAllowed() noexcept { return laneRendersAllowed().load(std::memory_order_relaxed); }

    /** See getSpanSerial (moved by the layer's audio processor). */
    std::uint64_t spanSerial = 0;

    /** Frames from the first frame of the span the layer renders now to the instrument's next
        control tick (audio thread): the span the scheduler handed the layer's render, counted
        down span by span as the render goes (SpanClock). A span never crosses a tick, so it is
        at least the span's frame count; 0 where nothing counts (a module outside a layer, a
        test fixture). */
    [[nodiscard]] int getFramesToTick() const noexcept { return framesToTick; }
    /** Whether a span of count frames starting now ends at a control tick: what a voice
        settles, and a ramp ends, on. Every span counts as one where the layer does not count. */
    [[nodiscard]] bool spanEndsAtTick(int count) const noexcept { return framesToTick <= count; }
    /** Frames a ramp that ends at the next control tick spreads over, from a span of count
        frames starting now: framesToTick, or count where the layer does not count. */
    [[nodiscard]] int framesToTickOr(int count) const noexcept { return framesToTick > count ? framesToTick : count; }

    /** The one writer of a layer's frames to the tick: a render of the layer begins with the
        span it was handed, and advances by each piece it rendered. The count stays until the
        next render begins (MIDI between renders reads the last one). Audio thread. */
    class SpanClock
    {
    public:
        explicit SpanClock(ILayerHost& layer) noexcept : layer(&layer) {}
        /** A render of span begins: its voices read span.framesToTick. */
        void begin(Tolvane::Span span) noexcept { layer->framesToTick = span.framesToTick; }
        /** A piece of k frames was rendered: the next one starts k frames closer to the tick. */
        void advance(int k) noexcept
        {
            int& f = layer->framesToTick;
            if (f > 0)
                f = f > k ? f - k : 0;
        }

    private:
        ILayerHost* layer;
    };

protected:
    /** A layer that counts epochs starts them at 1. */
    void enableRenderEpochs() noexcept { renderEpoch.store(1, std::memory_order_relaxed); }

private:
    friend class RenderEpochs;
    /** RenderEpochs' one move. Any thread: the main thread moves it under the render
        suspension, or where a late move only delays a held render's end to the next tick. */
    void moveRenderEpoch() noexcept
    {
        if (renderEpoch.load(std::memory_order_relaxed) != 0)
            renderEpoch.fetch_add(1, std::memory_order_relaxed);
    }
    static std::atomic<bool>& heldRendersAllowed() noexcept
    {
        static std::atomic<bool> allowed{true};
        return allowed;
    }
    static std::atomic<bool>& laneRendersAllowed() noexcept
    {
        static std::atomic<bool> allowed{true};
        return allowed;
    }
    std::atomic<std::uint64_t> renderEpoch{0};
    int framesToTick = 0;
};

/** Holds a host's render suspension for a scope (nothing without a host). */
class ScopedRenderSuspension
{
public:
    explicit ScopedRenderSuspension(IModuleHost* host) noexcept : host(host)
    {
        if (host != nullptr)
            host->beginRenderSuspension();
    }
    ~ScopedRenderSuspension()
    {
        if (host != nullptr)
            host->endRenderSuspension();
    }
    ScopedRenderSuspension(const ScopedRenderSuspension&) = delete;
    ScopedRenderSuspension& operator=(const ScopedRenderSuspension&) = delete;

private:
    IModuleHost* host;
};
} // namespace Znt
