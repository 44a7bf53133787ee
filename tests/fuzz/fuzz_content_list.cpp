// Reads arbitrary bytes as a content-list record stream until it ends; the cursor must stay
// inside the stream and every call must move it on or end.

#include "FuzzContentCache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    V3Fuzz::FuzzCache fuzz;
    Olvex::J5M::ContentListCursor cursor{bytes, bytes + size};
    for (int calls = 0; calls < 10000; ++calls)
    {
        const std::uint8_t* before = cursor.at;
        Olvex::J5M::J5ContentItem* item = fuzz.cache.loadNextFromContentList(cursor);
        if (cursor.at < bytes || cursor.at > bytes + size)
            __builtin_trap();
        if (item)
            item->release();
        if (cursor.at == before)
            break;
    }
    fuzz.cache.idle();
    return 0;
}
