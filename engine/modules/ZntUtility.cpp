#include "engine/modules/ZntUtility.h"

namespace Znt
{
ZntUtility::ZntUtility(IModuleHost* host, const std::string& uid) : ZntPlugin(host, uid)
{
    setProcessingLevel(1);
}
} // namespace Znt
