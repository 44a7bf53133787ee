#pragma once

// The per-thread generator lives in the library core, whose WAV writer dithers with it.
#include "dsp/core/J5Random.h"
