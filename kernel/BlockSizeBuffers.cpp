#include "kernel/BlockSizeBuffers.h"

#include <algorithm>

namespace Tolvane
{
IBlockSizeBuffers::IBlockSizeBuffers(int count, int size)
    : channels(static_cast<std::size_t>(std::max(count, 0)), nullptr),
      channelCount(std::max(count, 0)),
      channelSizes(static_cast<std::size_t>(std::max(count, 0)), 0)
{
    setBlockSize(size);
}

void IBlockSizeBuffers::setBlockSize(int n)
{
    n = std::max(n, 0);
    if (n == blockSize && !storage.empty())
        return;
    const int stride = (n + 15) & ~15;
    storage.assign(static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(stride), 0.0f);
    blockSize = n;
    for (int c = 0; c < channelCount; ++c)
    {
        channels[static_cast<std::size_t>(c)] = storage.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(stride);
        channelSizes[static_cast<std::size_t>(c)] = n;
    }
}
} // namespace Tolvane
