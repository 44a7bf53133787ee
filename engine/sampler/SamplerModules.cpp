#include "engine/sampler/SamplerModules.h"

#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/sampler/SampleStreamerThread.h"
#include "engine/sampler/SamplerEngine.h"

namespace Znt
{
void registerSamplerModules()
{
    Sampler::Engine::registerType();
    // Every span of every instrument ends by waking the streamer when it exists and has work.
    InstrumentAudioProcessor::setEndOfSpanHook(&SampleStreamerThread::wakeIfExists);
}
} // namespace Znt
