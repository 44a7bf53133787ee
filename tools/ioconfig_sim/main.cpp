#include "tools/ioconfig_sim/IoConfigSim.h"

#include <iostream>

int main(int argc, char** argv)
{
    return Znt::runIoConfigSim(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
