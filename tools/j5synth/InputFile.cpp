// The input file of j5synth --input, read with the DSP library's sample-file reader. Kept apart
// from main.cpp: the reader's headers and the test host's declare their four-character codes
// differently.

#include "tools/j5synth/InputFile.h"

#include "dsp/blocks/content/Sample.h"
#include "dsp/blocks/content/SampleFile.h"
#include "dsp/core/J5File.h"

#include <cmath>
#include <memory>
#include <string>

namespace J5SynthInput
{
bool loadInput(const std::string& path, double rate, std::vector<float>& left, std::vector<float>& right, std::string& error)
{
    using namespace Olvex::J5M;
    std::unique_ptr<J5File> file(openFile(path.c_str(), 0));
    if (!file)
    {
        error = "cannot open it";
        return false;
    }
    if (file->size() > kMaxInputBytes)
    {
        error = "it is larger than " + std::to_string(kMaxInputBytes) + " bytes";
        return false;
    }
    Sample sample(path.c_str());
    SampleFile reader;
    if (!reader.read(&sample, file.get(), 1 << 20, 0, true, 0.0f) || sample.frames <= 0 || sample.channels <= 0)
    {
        error = reader.hasMessage() ? reader.message() : "not an audio file";
        return false;
    }
    // A rate far outside what audio uses (a file claiming 1 Hz) would make the resampler produce
    // an endless input.
    if (!(sample.sampleRate >= kMinRate && sample.sampleRate <= kMaxRate))
    {
        error = "its sample rate of " + std::to_string(static_cast<long long>(sample.sampleRate)) + " Hz is outside "
                + std::to_string(static_cast<int>(kMinRate)) + " to " + std::to_string(static_cast<int>(kMaxRate)) + " Hz";
        return false;
    }
    sample.convertToFloat();
    if (sample.format != 32)
    {
        error = "its sample format cannot be read as float";
        return false;
    }
    if (static_cast<double>(sample.frames) * rate / static_cast<double>(sample.sampleRate) > kMaxFrames)
    {
        error = "at " + std::to_string(static_cast<long long>(rate)) + " Hz it would be longer than "
                + std::to_string(static_cast<long long>(kMaxFrames)) + " frames";
        return false;
    }
    if (std::fabs(sample.sampleRate - rate) > 0.5)
        sample.resample(static_cast<float>(rate));
    const auto* data = reinterpret_cast<const float*>(sample.getData());
    const auto frames = static_cast<std::size_t>(sample.frames);
    const auto channels = static_cast<std::size_t>(sample.channels);
    if (!data)
    {
        error = "no audio data";
        return false;
    }
    left.resize(frames);
    right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        left[i] = data[i * channels];
        right[i] = data[i * channels + (channels > 1 ? 1 : 0)];
    }
    return true;
}

} // namespace J5SynthInput
