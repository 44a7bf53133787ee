#include "tools/skin_dump/SkinDump.h"

#include <iostream>

int main(int argc, char** argv)
{
    return Tolvane::runSkinDump(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
