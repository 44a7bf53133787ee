#pragma once

#include "engine/modules/ParallelChainVoice.h"
#include "engine/modules/ParallelEffectChain.h"
#include "kernel/BlockSizeBuffers.h"

#include <string>

namespace Znt
{
/** A return bus ("@FxBus", "FX Bus"): a parallel effect chain that processes the signal its
    sends collect instead of the signal passing through it. Bus sends (BusSendEffect) add into
    the bus's two-channel buffer; the bus runs its effects over that buffer in series and adds the
    result into the signal where it sits. An instrument names its buses "Bus1", "Bus2", ... and
    keeps them at the front of its effects rack.

    The bus buffer is span-relative: sample 0 is the first sample of the span being rendered.
    Per span: prepareBlock zeroes it (the instrument calls it before the layers render), sends
    add into it, the bus voice processes it and adds it to its output. A send rendered after its
    bus within a span is not heard.

    Always global: one voice; every content module runs global too. Audio thread: prepareBlock,
    the bus voice and the sends, in span order, without locks. */
class EffectsBus : public ParallelEffectChain
{
public:
    /** "@FxBus", "FX Bus", "Routing", flags 0xD4, panel 0, weight 0.1. */
    static const ZntPluginInfo info;

    /** The chain voice with the routing fixed to serial, rendering the bus buffer. */
    class BusVoice : public ParallelEffectChain::Voice
    {
    public:
        explicit BusVoice(EffectsBus* owner) : Voice(owner), bus(owner) { routingMode = kSerial; }
        /** 3 "Dry/Wet" target, 5 (any value) serial, 11 silent out; others ignored. */
        void setParameter(int index, float value, float previousValue) noexcept override;
        /** Processes the first count samples of the bus buffer in place (at most the buffer's
            length) and adds them to outputs at offset. The inputs are not read. Always true. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;

    private:
        EffectsBus* bus;
    };

    EffectsBus(IModuleHost* host, const std::string& uid);

    /** Registers "@FxBus" in the effects factory (idempotent). */
    static bool registerType();

    /** The chain's start, then the bus buffer sized to the block size and zeroed. */
    void start() override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** The chain's, with 1 for level 0. */
    void setProcessingLevel(std::uint8_t level) override;
    /** Zeroes the first count samples of both channels (at most the buffer's length). */
    void prepareBlock(float** inputs, float** outputs, int offset, int count) noexcept override;
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }

    /** Applies an instrument's "fxBuses" element: {"uid": uid, "fxs": element, "mods": [],
        "instanceName": uid} through setState. */
    bool loadFromBusArrayElement(const picojson::value& element, const std::string& uid);

    /** Channel 0 (left) or 1 (right) of the bus buffer, valid for the current block. */
    [[nodiscard]] float* getBusChannel(int channel) noexcept { return busBuffer.getChannel(channel); }
    /** Frames the bus buffer holds (the block size at the last start). */
    [[nodiscard]] int getBusLength() const noexcept { return busBuffer.getBlockSize(); }
    [[nodiscard]] Tolvane::IBlockSizeBuffers& getBusBuffer() noexcept { return busBuffer; }

private:
    Tolvane::IBlockSizeBuffers busBuffer;
};
} // namespace Znt
