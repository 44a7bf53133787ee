#include "RovudIdoreZ2.h"

#include "SynthChainTables.h"

namespace Olvex::J5M
{
RovudIdoreZ2::RovudIdoreZ2(xvDSP_Parent* parentNode, xvStreamInfo* info) : SynthChain(parentNode, info, rovudIdoreZ2Layout) {}
} // namespace Olvex::J5M
