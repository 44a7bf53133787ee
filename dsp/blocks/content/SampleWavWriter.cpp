#include "dsp/blocks/content/Sample.h"

#include "dsp/core/J5WavWriter.h"

#include <cmath>

namespace Olvex::J5M
{
bool writeSampleAsWav(Sample& sample, const char* path, bool setPath, bool integerOutput)
{
    if (setPath)
        sample.setPath(path);
    const std::int64_t values = std::int64_t{sample.frames} * sample.channels;
    const int bytesPer = sample.format == 32 ? 4 : sample.format == 16 ? 2 : 0;
    // A sample of another format, or whose data is shorter than its frames, gets no file.
    if (bytesPer == 0 || !sample.getData() || values <= 0 || values * bytesPer > sample.getSize())
        return false;
    const int bits = sample.format == 16 ? 16 : integerOutput ? 24 : 32;
    const float rate = std::isfinite(sample.sampleRate) ? sample.sampleRate : 0.0f;

    J5WavWriter writer;
    if (!writer.open(path, static_cast<std::int32_t>(std::lround(rate)), bits, sample.channels))
        return false;
    bool written = false;
    if (bits == 16)
        written = writer.writeData16(reinterpret_cast<const std::int16_t*>(sample.getData()), values);
    else if (bits == 32)
        written = writer.writeData32(sample.getData(), values);
    else
        written = writer.writeData24(reinterpret_cast<const float*>(sample.getData()), values);
    if (written && sample.sliceCount > 0)
        written = writer.writeAcidChunk(sample.tempo);
    // finish() renames over the target only when every write succeeded.
    return writer.finish() && written;
}
} // namespace Olvex::J5M
