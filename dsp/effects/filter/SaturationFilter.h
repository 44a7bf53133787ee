#pragma once

#include "dsp/blocks/filters/SaturationFilterCore.h"
#include "dsp/blocks/filters/SaturationModel.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <memory>

namespace Olvex::J5M
{
/** A filter with saturation on one of two per-channel cores: digital ("DCF",
    SaturationFilterCore) or analogue-model ("VCF", SaturationModel), each with 23 topologies
    and 6 saturation kinds. A change of mode, topology or kind fades out over 30 ms, outputs
    silence until idle (main thread) has reconfigured the cores, then fades in over 30 ms.

    The hand-off runs through one atomic state word: the audio thread moves it to "waiting" (3)
    with release order, idle takes it (acquire), reconfigures and publishes "reconfigured" (4).
    Only the first two channels are processed; further channels are left as they are. */
class SaturationFilter : public EffectFrame
{
public:
    enum Row : std::int64_t { filterMode = 0, filterType, saturationType, drive, cutoff, resonance, outputGain, rowCount };
    enum ChangeState : int { settled = 0, fadingOut, fadedOut, waitingForIdle, reconfigured, fadingIn };

    SaturationFilter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Main thread: completes a waiting reconfiguration. */
    void idle() override;
    void preProcess(float** in, float** out, std::int64_t frames) noexcept override;

    [[nodiscard]] int changeState() const noexcept { return state.load(std::memory_order_acquire); }
    [[nodiscard]] int coreCount() const noexcept { return channels; }
    [[nodiscard]] const SaturationFilterCore& digitalCore(int c) const noexcept { return digital[c]; }
    [[nodiscard]] const SaturationModel& analogueCore(int c) const noexcept { return analogue[c]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void configureCores() noexcept;
    /** Readies channel c's active core (or both) for a block. */
    void prepare(int c, bool bothCores) noexcept;
    void setDriveOnActive(bool bothCores) noexcept;
    bool stepGlides() noexcept;

    int channels = 2; ///< C: cores per array, never below 2
    std::unique_ptr<SaturationFilterCore[]> digital;
    std::unique_ptr<SaturationModel[]> analogue;

    std::atomic<int> requestedMode{0}, requestedType{0}, requestedKind{5};
    int appliedMode = 0, appliedType = 0, appliedKind = 5;
    BlockGlide driveGlide, gainGlide;
    // Written by setParameter, read by idle when it reconfigures the cores.
    std::atomic<float> driveTarget{0.0f}, cutoffValue{1.0f}, resonanceValue{0.1f};
    float gainTarget = 1.0f;
    std::atomic<int> state{settled};
    float fade = 1.0f, fadeStep = 0.0f;
    bool dirty = false, gliding = false;
};
} // namespace Olvex::J5M
