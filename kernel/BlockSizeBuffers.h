#pragma once

#include <cstdint>
#include <vector>

namespace Tolvane
{
/** Per-channel scratch buffers sized to a block: all channels in one zeroed storage, each
    starting at a multiple of 16 samples. Reallocated only when the block size changes
    (main thread, when the owner starts). */
class IBlockSizeBuffers
{
public:
    /** channelCount channels, then setBlockSize(blockSize). */
    IBlockSizeBuffers(int channelCount, int blockSize);
    virtual ~IBlockSizeBuffers() = default;

    /** Lays out n frames per channel (stride: n rounded up to 16) and zeroes every sample;
        nothing when n is the current size. A negative n is taken as 0. */
    void setBlockSize(int n);

    [[nodiscard]] float** getChannels() noexcept { return channels.data(); }
    [[nodiscard]] float* getChannel(int index) noexcept { return channels[static_cast<std::size_t>(index)]; }
    [[nodiscard]] int getNumChannels() const noexcept { return channelCount; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    /** Samples between the starts of two channels. */
    [[nodiscard]] int getStride() const noexcept { return (blockSize + 15) & ~15; }
    /** Per-channel sizes; users may change them to note how much of a channel is in use. */
    [[nodiscard]] std::vector<std::int32_t>& getChannelSizes() noexcept { return channelSizes; }
    [[nodiscard]] const std::vector<float>& getStorage() const noexcept { return storage; }

private:
    std::vector<float> storage;
    std::vector<float*> channels;
    int channelCount;
    int blockSize = 0;
    std::vector<std::int32_t> channelSizes;
};
} // namespace Tolvane
