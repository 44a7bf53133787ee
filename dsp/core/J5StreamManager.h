#pragma once

#include "J5Surround.h"
#include "xvDSP.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** A channel buffer owned by the stream manager. */
struct J5ChannelBuffer
{
    std::unique_ptr<float[]> samples;
    std::int32_t length = 0;
    std::int32_t reserve = 0;
    std::uint8_t flag = 0;

    /** Holds frames zeroed samples, reusing the array when its size already fits. */
    void prepare(std::int32_t frames);
};

/** The audio buses of a patch and their mapping onto the host's channels: three main buses, four
    send buses and 32 output routes (route 0 the main host output, routes 1-31 extra stereo pairs).
    Every bus holds up to eight channels in one internal order (L, R, Ls, Rs, C, LFE, and an extra
    pair); at the end of a block channels the host does not have are folded into left and right.

    A parent answers getData('J5sm') with its manager, and the nodes that reach for host inputs,
    extra outputs or the transport go through the three virtual services (test hosts stand in for
    them). Buffers are sized in prepare (main thread); a block only clears and mixes. */
class J5StreamManager : public J5Surround
{
public:
    static constexpr std::int32_t key = fourCC("J5sm");
    static constexpr int maxChannels = 8;
    static constexpr int routeCount = 32;
    static constexpr int sendCount = 4;
    static constexpr float centreGain = 0.70710671f;
    static constexpr float lfeGain = 0.1f;

    J5StreamManager();
    ~J5StreamManager() override;

    /** The parent's stream manager, or null when it offers none. */
    static J5StreamManager* get(xvDSP_Parent* parent) noexcept
    {
        if (!parent)
            return nullptr;
        std::int64_t size = 0;
        return static_cast<J5StreamManager*>(const_cast<void*>(parent->getData(key, &size)));
    }

    /** Sizes every owned buffer to frames zeroed samples; hostChannels (held to 0..8) sets the
        bus width max(2, hostChannels) and whether the host is surround. */
    void prepare(std::int32_t frames, std::int32_t hostChannels, std::int32_t value);
    /** For a host channel at or beyond the bus width, enables or disables its extra route. */
    void setOutputEnabled(int hostChannel, bool on) noexcept;
    void setAuxOutputsDisabled(bool disabled) noexcept { auxOutputsDisabled = disabled ? 1 : 0; }
    /** With capture on, route 0 asked for by number is redirected to main bus 2. */
    void setCaptureMain(bool on) noexcept { captureMain = on ? 1 : 0; }
    [[nodiscard]] bool isCaptureMain() const noexcept { return captureMain != 0; }

    /** Zeroes the host outputs used this block and points the routes at them. */
    void beginBlock(float* const* hostInputs, float* const* hostOutputs, int frames, int offset) noexcept;
    /** Main bus 0, 1 or 2; null for any other number. */
    float** mainBus(int which) noexcept;
    /** Send bus 0-3 (null otherwise), its used channel count raised to channels. */
    float** sendBus(int send, int channels) noexcept;
    /** Route 0-31 (a negative route: route 0 without the capture redirection); a disabled route
        falls back to route 0's channels. Null for a route beyond 31. */
    float** outputRoute(int route, int channels) noexcept;
    /** The host inputs in internal order, with their count (null and 0 without inputs). */
    float** inputChannels(int* countOut) noexcept;
    [[nodiscard]] int routeChannels(int route) const noexcept;
    [[nodiscard]] int sendChannels(int send) const noexcept;
    [[nodiscard]] int capturedChannelCount() const noexcept { return capturedChannels; }
    /** Folds centre and LFE that the host lacks into left and right. */
    void endBlock(int frames, int offset) noexcept;

    [[nodiscard]] int getHostChannels() const noexcept { return hostChannels; }
    [[nodiscard]] int getBusChannels() const noexcept { return busChannels; }
    void setOwner(xvDSP_Parent* newOwner) noexcept { owner = newOwner; }

    // Services for the nodes of the patch (audio thread) ---------------------------------------

    /** The host's input channels for the current block; *count gets their number (0: none). */
    virtual float* const* getInputs(int* count) noexcept;
    /** channels buffers of extra output bus index (0 = the first extra route), or null. */
    virtual float* const* getOutputBus(int index, int channels) noexcept;
    /** The patch's owner, which hears transport requests, or null. */
    virtual xvDSP_Parent* getOwner() noexcept { return owner; }

private:
    struct SendBus
    {
        std::array<float*, maxChannels> channels{};
        std::array<J5ChannelBuffer, maxChannels> buffers;
        std::int32_t usedChannels = 0;
    };
    struct OutputRoute
    {
        std::array<float*, maxChannels> channels{};
        std::array<J5ChannelBuffer, 2> privateBuffers; ///< centre and LFE when the host has none
        std::uint8_t enabled = 0;
        std::int32_t usedChannels = 0;
    };
    struct MainBus
    {
        std::array<J5ChannelBuffer, maxChannels> buffers;
        std::array<float*, maxChannels> channels{};
    };

    [[nodiscard]] bool routeUsable(int route) const noexcept;
    static void fold(float** channels, int position, float gain, int frames, int offset) noexcept;
    void foldRoute(OutputRoute& route, int used, int frames, int offset) noexcept;

    std::int32_t hostChannels = 0;
    std::int32_t preparedValue = 0;
    std::int32_t busChannels = 2;
    std::uint8_t surround = 0;
    float* const* hostInputs = nullptr;
    std::array<float*, maxChannels> inputList{};
    std::array<SendBus, sendCount> sendBuses;
    std::array<OutputRoute, routeCount> outputRoutes;
    std::uint8_t auxOutputsDisabled = 0;
    std::array<MainBus, 3> mainBuses;
    std::uint8_t captureMain = 0;
    std::int32_t capturedChannels = 0;
    /** Channels written this block through disabled routes that fell back to route 0. */
    std::int32_t fallbackChannels = 0;
    J5ChannelBuffer silentChannel;
    std::int32_t preparedFrames = 0;
    xvDSP_Parent* owner = nullptr;
};
} // namespace Olvex::J5M
