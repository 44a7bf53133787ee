#include "kernel/Zlib.h"

#include <zlib.h>

#include <algorithm>

namespace Tolvane
{
bool zlibCompress(const void* data, std::size_t size, std::string& out, int level)
{
    uLongf bound = compressBound(static_cast<uLong>(size));
    out.resize(bound);
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound, static_cast<const Bytef*>(data),
                       static_cast<uLong>(size), level);
    if (rc != Z_OK)
    {
        out.clear();
        return false;
    }
    out.resize(bound);
    return true;
}

bool zlibInflate(const void* data, std::size_t size, std::string& out, std::size_t maxSize)
{
    out.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    zs.avail_in = static_cast<uInt>(size);
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK)
    {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof(chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        std::size_t produced = sizeof(chunk) - zs.avail_out;
        if (out.size() + produced > maxSize)
        {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, produced);
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0)
        {
            rc = Z_BUF_ERROR; // truncated stream
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
    {
        out.clear();
        return false;
    }
    return true;
}
} // namespace Tolvane
