#pragma once

namespace Znt
{
/** Registers the sampler's module types ("@Sampler") in the oscillator factory. Idempotent. */
void registerSamplerModules();
} // namespace Znt
