#pragma once

#include "dsp/core/J5File.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Olvex::J5M
{
/** A content cache's path handler for an owner whose content is read whole by a function of its
    own (a pack of the engine, a folder, an archive): a path opens as a read-only file over the
    bytes the function delivered. Paths are passed on as the cache gives them; the function
    decides what they may name. Main thread, as the cache's loads. */
class ReaderPathHandler final : public J5PathHandler
{
public:
    /** Reads the file at path whole into bytes; false when there is none. */
    using Reader = std::function<bool(const std::string& path, std::vector<std::uint8_t>& bytes)>;

    explicit ReaderPathHandler(Reader reader) : read(std::move(reader)) {}

    int resolvePath(char*, int) override { return 0; }
    /** A file over the bytes read, or null when the reader found nothing. */
    J5File* openFile(const char* path) override;
    const char* lookupVariable(const char*) override { return nullptr; }

private:
    Reader read;
};
} // namespace Olvex::J5M
