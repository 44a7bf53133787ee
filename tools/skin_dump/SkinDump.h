#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Tolvane
{
/** The skin-dump tool as a library entry: loads a skin (folder or ".zip") and prints the typed
    look-ups of the given full keys, one line each. Returns 0, 2 on a usage error, 1 when the
    skin cannot be resolved. */
int runSkinDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
} // namespace Tolvane
