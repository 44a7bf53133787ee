#include "ZadezIrodu.h"

#include "SynthChainTables.h"

namespace Olvex::J5M
{
ZadezIrodu::ZadezIrodu(xvDSP_Parent* parentNode, xvStreamInfo* info) : SynthChain(parentNode, info, zadezIroduLayout) {}
} // namespace Olvex::J5M
