#pragma once

#include <cstdlib>
#include <filesystem>

namespace V3Test
{
/** The folder a test writes below: $V3_TEST_TMP, which the test main sets to a folder of the
    run's own and removes when the run ends (the system temporary folder only where no test
    main ran). A test makes its own subfolder here and removes it. */
inline std::filesystem::path testTemp()
{
    const char* folder = std::getenv("V3_TEST_TMP");
    return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
}
} // namespace V3Test
