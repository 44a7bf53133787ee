#pragma once

#include "engine/content/ZintraParametersDescription.h"

#include <string>

namespace Znt
{
/** The engine's host parameter list: "parameters.json" of the main content at a path (the data
    container "data.zntz", a ".zip" archive or a folder), read once when the engine wrapper is
    built. It never fails: every error shows an alert titled "Zintra Engine" and leaves the
    list empty, so the engine announces no parameters and goes on. */
class EngineParameters : public Tolvane::ZintraParametersDescription
{
public:
    static constexpr const char* kFileName = "parameters.json";

    /** Reads the list at path. Alerts: "File <path> is missing", "<path>: empty or missing"
        (nothing opens there), "parameters.json in <path>: empty or missing", and
        "parameters.json in <path>: <parser message>" for a text that does not parse. */
    explicit EngineParameters(const std::string& path);
};
} // namespace Znt
