#pragma once
// Former name of InstrumentAudioProcessor.h, kept until the tools include the new name.
#include "engine/instrument/InstrumentAudioProcessor.h"
