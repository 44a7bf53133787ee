#pragma once

#include "kernel/ObjectSerial.h"

#include <cstdint>
#include <string>

namespace Tolvane
{
/** The settings of one modulation link, shared by the modulator's links model and every live
    link bound to it. What each field does is applied in ModulationLink::applyLink. A bound
    entry is edited through ModulationLinksModel's setters, which move revision. */
struct ModulationLinkModel
{
    bool enabled = true;        ///< a disabled link contributes nothing
    bool removable = true;      ///< the modulator's script "removeLink" removes only removable links
    float amount = 1.0f;        ///< multiplies the source's level
    float min = 0.0f;           ///< value a shaped output of 0 maps to, 0..1
    float max = 1.0f;           ///< value a shaped output of 1 maps to, 0..1
    std::int32_t mode = 0;      ///< link mode, 0-5 (see ModulationSource::getSourceModeName)
    bool oneShot = false;       ///< after one application the link disables itself
    std::int32_t curve = 0;     ///< output curve, 0-14 (see ModulationSource::getCurveName)
    float curveAmount = 1.0f;   ///< 0 = linear output, 1 = fully curved
    std::string secondText;     ///< the source modulator's uid in records handed out per parameter; not stored
    std::string targetUid;      ///< uid of the target module
    std::int64_t targetSerial = 0;   ///< instance serial of the target module (run time only)
    std::int64_t parameterIndex = 0; ///< modulated parameter of the target, 0-127
    std::int64_t sourceOutput = 0;   ///< which output of the source feeds the link
    std::int64_t linkId = nextObjectSerial(); ///< renewed on every bind
    /** Moves with every edit of a setting a pass reads (see ModulationLinksModel's setters): a
        target re-reads a link whose entry's revision moved. */
    std::uint32_t revision = 0;
};
} // namespace Tolvane
