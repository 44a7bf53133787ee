#include "tools/common/ToolFiles.h"
#include "tools/skin_dump/SkinDump.h"

#include <iostream>

int main(int argc, char** argv)
{
    const int status = Tolvane::runSkinDump(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    // What was printed must have arrived: a full disk or a closed pipe is a failure.
    std::string error;
    if (!ZntTools::finishStandardOutput(error))
    {
        std::cerr << "skin-dump: " << error << "\n";
        return 1;
    }
    return status;
}
