// The standard headers most of the project's files include, parsed once per build into
// precompiled headers that the libraries, the test executables and the benchmarks share
// (cmake/V3StandardHeaders.cmake, tests/CMakeLists.txt, dsp/effects, bench).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
