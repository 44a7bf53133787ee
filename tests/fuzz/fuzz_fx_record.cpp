// Reads arbitrary bytes as a host-state record: header, chunk, name and program values, and every
// "FxCk" block of a bank. Reads must stay inside the data (the sanitizers check) and a record that
// is accepted must hold what it claims.
#include "plugin/records/FxRecord.h"

#include <cstdint>

namespace Fx = ZntBridge::FxRecord;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto header = Fx::readHeader(data, size);
    if (!header)
        return 0;
    (void) Fx::readName(data, size, Fx::headerSize);
    if (const auto chunk = Fx::readChunk(data, size, header->kind))
        if (chunk->data + chunk->size > data + size)
            __builtin_trap();
    if (header->kind == Fx::Kind::programValues)
        (void) Fx::readProgramValues(data, size, 0);
    if (header->kind == Fx::Kind::bankValues && size >= Fx::bankHeaderSize)
        for (std::size_t offset = Fx::bankHeaderSize; offset < size; offset += Fx::programValuesHeaderSize)
            (void) Fx::readProgramValues(data, size, offset);
    return 0;
}
