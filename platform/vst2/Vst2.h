#pragma once

// The whole VST 2.4-style interface layer: records and constants, the effect bases and the editor base.
#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AudioEffect.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/VstInterface.h"
