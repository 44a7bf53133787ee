#pragma once

#include "engine/content/Crypt.h"

#include <array>
#include <string>

namespace Znt
{
/** The process-wide scrambler, built with the engine's fixed key, which also holds the engine's
    small fixed string table. Item 4 is the uid of every instrument the engine builds; it never
    changes, since instrument uids are stored in states.

    Created on first use on the main thread (no lock) and registered with the process-wide
    singleton registry (Tolvane::Executionner), which deletes it when the last plug-in instance
    closes; afterwards only read. */
class GlobalCrypt : public Crypt
{
public:
    /** Number of items in the string table. */
    static constexpr int kItemCount = 6;
    /** Index of the instrument uid in the string table. */
    static constexpr int kInstrumentUidItem = 4;

    GlobalCrypt();

    /** Item index of the string table, 0..5 (not range-checked beyond an assertion). */
    [[nodiscard]] const std::string& getItem(int index) const;

    /** The process-wide instance, built and registered on first use. Main thread. */
    [[nodiscard]] static GlobalCrypt& getInstance();

private:
    std::array<std::string, kItemCount> items;
};
} // namespace Znt
