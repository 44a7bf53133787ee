#pragma once

#include "dsp/blocks/content/SampleFile.h"

#include "AudioFileBuilder.h"

#include <memory>
#include <string>

namespace V3Test
{
struct ReadResult
{
    bool ok = false;
    std::string message;
    std::unique_ptr<Olvex::J5M::Sample> sample;
};

inline ReadResult readSample(const Bytes& bytes, bool acceptFloat = true, float previewSeconds = 0.0f, int thresholdMiB = 5,
                             std::int64_t size = 0)
{
    ReadResult r;
    r.sample = std::make_unique<Olvex::J5M::Sample>("test.wav");
    Olvex::J5M::J5MemoryFile file(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    Olvex::J5M::SampleFile reader;
    r.ok = reader.read(r.sample.get(), &file, thresholdMiB, size, acceptFloat, previewSeconds);
    r.message = reader.message();
    return r;
}

inline const std::int16_t* int16Data(const Olvex::J5M::Sample& s)
{
    return reinterpret_cast<const std::int16_t*>(s.getData());
}

inline const float* floatData(const Olvex::J5M::Sample& s)
{
    return reinterpret_cast<const float*>(s.getData());
}
} // namespace V3Test
