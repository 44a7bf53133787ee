#pragma once

namespace Znt
{
/** Registers the sampler's module types ("@Sampler") in the oscillator factory and installs
    the streamer's wake-up as the instruments' end-of-span hook. Idempotent. */
void registerSamplerModules();
} // namespace Znt
