#include "dsp/blocks/content/ChunkParser.h"
#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/Sample.h"
#include "dsp/blocks/content/TuningTable.h"

#include "ContentTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Olvex::J5M;
using namespace V3Test;

namespace
{
using ContentCacheTest = ContentFixture;

void idleTimes(ContentCache& cache, int n)
{
    for (int i = 0; i < n; ++i)
        cache.idle();
}
} // namespace

TEST_F(ContentCacheTest, SharesOnePathAndUnloadsOnTheFifthIdleAfterTheLastRelease)
{
    const std::string path = writeWav("a.wav");
    J5ContentItem* a = cache->load(path.c_str(), true, false);
    J5ContentItem* b = cache->load(path.c_str(), true, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(a->isSample, 1);
    EXPECT_EQ(listener.count(0), 1);
    EXPECT_EQ(cache->getTotalBytes(), a->getSize());

    a->release();
    b->release();
    EXPECT_EQ(cache->getReleaseCount(), 1u) << "one release took the shared item to zero";
    idleTimes(*cache, 3);
    J5ContentItem* revived = cache->load(path.c_str(), true, false);
    EXPECT_EQ(revived, a) << "an item waiting for unload is revived by a load of its path";
    EXPECT_EQ(revived->getRefCount(), 1);

    revived->release();
    idleTimes(*cache, 4);
    EXPECT_EQ(listener.count(1), 0) << "four idle passes keep the item";
    cache->idle();
    ASSERT_EQ(listener.count(1), 1) << "the fifth idle pass unloads it";
    EXPECT_EQ(listener.events.back(), std::make_pair(1, path));
    EXPECT_EQ(cache->firstShared(), nullptr);
    EXPECT_EQ(cache->getTotalBytes(), 0);

    J5ContentItem* again = cache->load(path.c_str(), true, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(listener.count(0), 2) << "the file is read again after the unload";
    again->release();
}

TEST_F(ContentCacheTest, PlainFilesAboveTenMillionBytesAreRefused)
{
    DebugCapture capture;
    const std::string big = write("big.bin", Bytes(12'000'000, 7));
    EXPECT_EQ(cache->load(big.c_str(), true, false), nullptr);
    EXPECT_TRUE(DebugCapture::saw("File is too big"));

    const std::string fits = write("fits.bin", Bytes(10'000'000, 7));
    J5ContentItem* item = cache->load(fits.c_str(), true, false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getSize(), 10'000'000);
    EXPECT_EQ(item->isSample, 0);
    item->release();
}

TEST_F(ContentCacheTest, FailuresGiveNoneWithTheirCodes)
{
    struct Case
    {
        const char* what;
        std::string name;
        Bytes bytes;
        int code;
    };
    const std::vector<Case> cases = {
        {"audio refused by the reader", "bad.wav", wav({{"fmt ", fmtChunk(1, 1, 44100, 32)}, {"data", Bytes(8, 0)}}), 3},
        {"empty plain file", "empty.bin", Bytes{}, -1},
        {"sample map without zones", "none.sfz", Bytes{'<', 'r', 'e', 'g', 'i', 'o', 'n', '>'}, -1},
        {"HALion file without HaPa", "none.fxp", Bytes(2000, 0), -1},
    };
    for (const Case& c : cases)
    {
        listener.events.clear();
        const std::string path = write(c.name, c.bytes);
        EXPECT_EQ(cache->load(path.c_str(), true, false), nullptr) << c.what;
        if (c.code >= 0)
            EXPECT_EQ(listener.count(c.code), 1) << c.what;
        EXPECT_EQ(listener.count(0), 0) << c.what;
    }
    listener.events.clear();
    const std::string missing = (dir / "missing.wav").string();
    EXPECT_EQ(cache->load(missing.c_str(), true, false), nullptr);
    EXPECT_EQ(listener.events, (std::vector<std::pair<int, std::string>>{{2, missing}}));
    EXPECT_EQ(cache->load(missing.c_str(), true, true), nullptr);
    EXPECT_EQ(listener.events.size(), 1u) << "a preview load reports no open failure";
    EXPECT_EQ(cache->load(nullptr, true, false), nullptr);
    EXPECT_EQ(cache->load("", true, false), nullptr);
}

TEST_F(ContentCacheTest, PathOf1024CharactersLoads)
{
    std::string relative;
    const std::size_t base = dir.string().size() + 1;
    while (base + relative.size() + 200 + 1 + 8 < 1024)
        relative += std::string(200, 'd') + "/";
    relative += std::string(1024 - base - relative.size() - 4, 'f') + ".bin";
    const std::string path = write(relative, Bytes{1, 2, 3});
    ASSERT_EQ(path.size(), 1024u);
    J5ContentItem* item = cache->load(path.c_str(), true, false);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->getPath(), path.c_str());
    item->release();
}

TEST_F(ContentCacheTest, PreviewOfALongSampleIsAPrivateTwentySecondItem)
{
    const std::string path = writeWav("long.wav", 60 * 8000, 8000);
    J5ContentItem* item = cache->load(path.c_str(), true, true);
    ASSERT_NE(item, nullptr);
    auto* sample = static_cast<Sample*>(item);
    EXPECT_EQ(sample->frames, 20 * 8000);
    EXPECT_EQ(item->owner, nullptr) << "a cut sample is never shared";
    EXPECT_EQ(cache->firstShared(), nullptr);
    EXPECT_EQ(listener.count(0), 0);
    item->release();
}

TEST_F(ContentCacheTest, PreviewOfAShortSampleOwesItsNotificationUntilANormalLoad)
{
    const std::string path = writeWav("short.wav");
    J5ContentItem* preview = cache->load(path.c_str(), true, true);
    ASSERT_NE(preview, nullptr);
    EXPECT_NE(preview->owner, nullptr);
    EXPECT_EQ(listener.count(0), 0);
    J5ContentItem* normal = cache->load(path.c_str(), true, false);
    EXPECT_EQ(normal, preview);
    EXPECT_EQ(listener.events, (std::vector<std::pair<int, std::string>>{{0, path}}));
    normal->release();
    preview->release();
}

TEST_F(ContentCacheTest, BackslashesBecomeSlashesBeforeResolvingAndLookup)
{
    const std::string path = write("sub/x.bin", Bytes{9});
    std::string windows = path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    J5ContentItem* item = cache->load(windows.c_str(), true, false);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->getPath(), path.c_str());
    ASSERT_FALSE(SessionPathHandler::resolved.empty());
    EXPECT_EQ(SessionPathHandler::resolved.back(), path) << "the absolute path goes to resolvePath with slashes";
    EXPECT_EQ(cache->load(path.c_str(), true, false), item);
    item->release();
    item->release();

    SessionPathHandler::resolved.clear();
    J5ContentItem* drive = cache->load("C:\\no\\such.bin", true, false);
    EXPECT_EQ(drive, nullptr);
    ASSERT_EQ(SessionPathHandler::resolved.size(), 1u);
    EXPECT_EQ(SessionPathHandler::resolved[0], "C:/no/such.bin");
}

TEST_F(ContentCacheTest, TuningFilesBecomeTables)
{
    const std::string tun = writeText("t.tun", "; A tuning name\nnote 0=0\nnote 1=150\nnote 127=12700\n");
    J5ContentItem* item = cache->load(tun.c_str(), true, false);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->getSize(), 648);
    TuningTable table;
    std::memcpy(&table, item->getData(), sizeof table);
    EXPECT_EQ(table.count, 127);
    EXPECT_FLOAT_EQ(table.offsets[1], 0.5f);
    EXPECT_STREQ(table.name, " A tuning name");
    item->release();
}

TEST_F(ContentCacheTest, OwnedItemOutlivesItsLastReleaseAndAPrivateOneDoesNot)
{
    const std::string path = writeWav("s.wav");
    J5ContentItem* owned = cache->load(path.c_str(), true, false);
    J5ContentItem* priv = cache->load((dir / "s.wav").c_str(), false, false);
    ASSERT_NE(owned, nullptr);
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(priv, owned) << "a shared item is found even by a load without share";
    priv->release();
    const auto before = cache->getReleaseCount();
    owned->release();
    EXPECT_EQ(cache->getReleaseCount(), before + 1);
    EXPECT_EQ(owned->getRefCount(), 0);
    EXPECT_EQ(cache->firstShared(), owned) << "the item stays for the idle scan";

    const std::string other = writeWav("p.wav");
    J5ContentItem* privateItem = cache->load(other.c_str(), false, false);
    ASSERT_NE(privateItem, nullptr);
    EXPECT_EQ(privateItem->owner, nullptr);
    EXPECT_EQ(cache->getTotalBytes(), owned->getSize());
    privateItem->release(); // destroyed here; ASan reports a leak or a double free otherwise
}

TEST_F(ContentCacheTest, QueuedReleasesAreFreedByIdle)
{
    const std::string path = writeWav("q.wav");
    ContentList list;
    list.append(cache->load(path.c_str(), true, false));
    J5ContentItem* item = list.first();
    ASSERT_NE(item, nullptr);
    list.popFirst(cache.get());
    EXPECT_EQ(item->getRefCount(), 1) << "the audio side only queues";
    cache->idle();
    EXPECT_EQ(item->getRefCount(), -1) << "idle releases it, then its scan counts it down once";
}

TEST_F(ContentCacheTest, RenameSharedMovesThePathWithCodesOneAndZero)
{
    const std::string path = writeWav("old.wav");
    J5ContentItem* item = cache->load(path.c_str(), true, false);
    listener.events.clear();
    EXPECT_TRUE(cache->renameShared(path.c_str(), "/new/name.wav"));
    EXPECT_STREQ(item->getPath(), "/new/name.wav");
    EXPECT_EQ(listener.events, (std::vector<std::pair<int, std::string>>{{1, path}, {0, "/new/name.wav"}}));
    EXPECT_FALSE(cache->renameShared(path.c_str(), "/x.wav"));
    item->release();
}

TEST_F(ContentCacheTest, DestructionUnloadsEverySharedItemThenSaysGoodbye)
{
    const std::string path = writeWav("d.wav");
    cache->load(path.c_str(), true, false); // still referenced
    listener.events.clear();
    cache.reset();
    EXPECT_EQ(listener.events, (std::vector<std::pair<int, std::string>>{{1, path}, {4, ""}}));
}

// Content lists ----

TEST_F(ContentCacheTest, ContentListYieldsEachSampleOnceThenNone)
{
    const std::string a = writeWav("a.wav");
    const std::string b = writeWav("b.wav");
    J5ContentItem* ia = cache->load(a.c_str(), true, false);
    J5ContentItem* ib = cache->load(b.c_str(), true, false);
    static_cast<Sample*>(ia)->tempo = 0.0f;
    const std::vector<std::uint8_t> stream = cache->saveContentList();
    ASSERT_EQ(stream.size() % 4, 0u);

    ContentCache other;
    ContentListCursor cursor{stream.data(), stream.data() + stream.size()};
    J5ContentItem* first = other.loadNextFromContentList(cursor);
    J5ContentItem* second = other.loadNextFromContentList(cursor);
    J5ContentItem* third = other.loadNextFromContentList(cursor);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    // Newest first.
    EXPECT_STREQ(first->getPath(), b.c_str());
    EXPECT_STREQ(second->getPath(), a.c_str());
    first->release();
    second->release();
    ia->release();
    ib->release();
}

TEST_F(ContentCacheTest, ContentListAppliesMetadataAndStopsOnTruncatedRecords)
{
    const std::string a = writeWav("a.wav");
    auto record = [](Bytes& out, const char* tag, const Bytes& payload, std::int64_t sizeDelta = 0) {
        const std::uint32_t t = fourCC({tag[0], tag[1], tag[2], tag[3], 0});
        const auto size = static_cast<std::uint32_t>(static_cast<std::int64_t>(payload.size()) + sizeDelta);
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&t), reinterpret_cast<const std::uint8_t*>(&t) + 4);
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&size), reinterpret_cast<const std::uint8_t*>(&size) + 4);
        out.insert(out.end(), payload.begin(), payload.end());
    };
    Bytes path(a.begin(), a.end());
    path.resize((path.size() + 4) & ~std::size_t{3}, 0);
    float tempo = 98.5f;
    Bytes beta(4);
    std::memcpy(beta.data(), &tempo, 4);

    struct Case
    {
        const char* what;
        Bytes stream;
        bool loads;
        float tempo;
    };
    std::vector<Case> cases;
    {
        Bytes s;
        record(s, "samp", path);
        record(s, "B3ta", beta);
        s.insert(s.end(), 4, 0);
        cases.push_back({"tempo record applied", s, true, 98.5f});
    }
    {
        Bytes s;
        record(s, "samp", path);
        record(s, "B3ta", beta, 100);
        cases.push_back({"metadata size beyond the stream", s, true, 0.0f});
    }
    {
        Bytes s;
        record(s, "samp", path, 1000);
        cases.push_back({"path size beyond the stream", s, false, 0.0f});
    }
    {
        Bytes s;
        record(s, "samp", path);
        s.resize(s.size() + 2, 0xff);
        cases.push_back({"tag cut short", s, true, 0.0f});
    }
    cases.push_back({"empty stream", Bytes{}, false, 0.0f});
    cases.push_back({"tag without size", Bytes{'s', 'a', 'm', 'p'}, false, 0.0f});
    for (const Case& c : cases)
    {
        ContentCache fresh;
        ContentListCursor cursor{c.stream.data(), c.stream.data() + c.stream.size()};
        J5ContentItem* item = fresh.loadNextFromContentList(cursor);
        EXPECT_EQ(item != nullptr, c.loads) << c.what;
        if (item)
        {
            EXPECT_FLOAT_EQ(static_cast<Sample*>(item)->tempo, c.tempo) << c.what;
            item->release();
        }
        EXPECT_LE(cursor.at, cursor.end) << c.what;
        EXPECT_EQ(fresh.loadNextFromContentList(cursor), nullptr) << c.what;
    }
}

// Every unused item is counted down on every scan, the head of the list included, so two items
// released together leave together.
TEST_F(ContentCacheTest, ItemsReleasedTogetherAreUnloadedOnTheSamePassAndTheTotalIsReported)
{
    DebugCapture capture;
    const std::string a = writeWav("a.wav");
    const std::string b = writeWav("b.wav");
    const std::string c = writeWav("c.wav");
    J5ContentItem* ia = cache->load(a.c_str(), true, false);
    J5ContentItem* ib = cache->load(b.c_str(), true, false);
    J5ContentItem* ic = cache->load(c.c_str(), true, false);
    const std::int64_t each = ia->getSize();
    ic->release(); // the head of the list
    ib->release();
    idleTimes(*cache, 5);
    EXPECT_EQ(listener.count(1), 2);
    EXPECT_EQ(cache->firstShared(), ia);
    EXPECT_EQ(ia->next, nullptr);
    EXPECT_EQ(cache->getTotalBytes(), each);

    idleTimes(*cache, 46); // 51 calls in all
    EXPECT_TRUE(DebugCapture::saw("  content = " + std::to_string(each) + " bytes (was: 0)"));
    ia->release();
}
