#include "engine/sampler/SamplerModules.h"

#include "engine/sampler/SamplerEngine.h"

namespace Znt
{
void registerSamplerModules()
{
    Sampler::Engine::registerType();
}
} // namespace Znt
