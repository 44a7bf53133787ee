#pragma once

// Header-only and free of kernel dependencies: it lives with the DSP library core so the content
// side can use it too; the kernel keeps this name.
#include "dsp/core/PublishedPtr.h"
