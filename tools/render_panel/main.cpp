#include "tools/render_panel/RenderPanel.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return Tolvane::runRenderPanel(args, std::cout, std::cerr);
}
