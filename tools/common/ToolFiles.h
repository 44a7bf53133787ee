#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZntTools
{
/** Reads a whole file of at most maxBytes bytes. Every failure is a value: false with error set
    to a sentence naming the file ("... is a folder, not a file", "... is a FIFO, not a file to
    read: give a file", "cannot open ...: No such file or directory", "... is larger than N
    bytes"); a FIFO or socket is refused at once, never waited on. Never throws but on
    allocation failure. */
bool readWholeFile(const std::string& path, std::string& out, std::string& error, std::size_t maxBytes = 256u << 20);
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error, std::size_t maxBytes = 256u << 20);

/** Flushes the standard output (C and C++ streams) and tells whether everything written to it
    arrived: false, with error set, when a write failed ("/dev/full", a closed pipe). A tool
    calls it last and turns false into a non-zero status. */
bool finishStandardOutput(std::string& error);
} // namespace ZntTools
