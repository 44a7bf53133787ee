#include "dsp/blocks/content/ContentCache.h"

#include "dsp/blocks/content/ChunkParser.h"
#include "dsp/blocks/content/ProToolsRegion.h"
#include "dsp/blocks/content/SampleFile.h"
#include "dsp/blocks/content/SampleMapHalion.h"
#include "dsp/blocks/content/SampleMapSFZ.h"
#include "dsp/blocks/content/SampleZoneList.h"
#include "dsp/blocks/content/TuningTable.h"
#include "dsp/core/J5Debug.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace Olvex::J5M
{
namespace
{

std::uint32_t readHostU32(const std::uint8_t* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void appendHostU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + 4);
}

constexpr std::uint32_t sampTag = fourCC("samp");
constexpr std::uint32_t bigETag = fourCC("bigE");
} // namespace

ContentCache::ContentCache()
    : pathHandler(createPathHandler(this))
{
    if (!pathHandler)
        pathHandler.reset(new DefaultJ5PathHandler());
    J5Debug::print(1, "content %p", static_cast<void*>(this));
}

ContentCache::~ContentCache()
{
    J5Debug::print(1, "~content %p", static_cast<void*>(this));
    drainReleaseQueue();
    while (sharedHead)
        unload(sharedHead, nullptr);
    notify(4, nullptr);
}

void ContentCache::notify(int code, const char* path)
{
    if (listener)
        listener->contentEvent(code, path);
}

void ContentCache::unload(J5ContentItem* item, J5ContentItem* previous)
{
    J5Debug::print(32, "  unload shared content: %s", item->getPath() ? item->getPath() : "");
    notify(1, item->getPath());
    (previous ? previous->next : sharedHead) = item->next;
    totalBytes -= item->getSize();
    delete item;
}

void ContentCache::addItem(J5ContentItem* item, bool share, bool preview)
{
    if (!item)
        return;
    if (!share)
    {
        item->owner = nullptr;
        return;
    }
    item->owner = this;
    totalBytes += item->getSize();
    item->next = sharedHead;
    sharedHead = item;
    if (preview)
        item->notifyPending = 1;
    else
        notify(0, item->getPath());
}

J5ContentItem* ContentCache::load(const char* requested, bool share, bool preview)
{
    if (!requested || !*requested)
        return nullptr;
    std::string path(requested);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (static_cast<std::uint8_t>(path[0]) == 0x01)
        return renderPtRegions(*this, path, share);

    J5Debug::print(32, "  content::load %s", path.c_str());
    if (isAbsoluteContentPath(path))
    {
        // The handler rewrites in place; leave it room to lengthen the path.
        std::vector<char> buffer(path.size() + 1024, '\0');
        std::memcpy(buffer.data(), path.data(), path.size());
        pathHandler->resolvePath(buffer.data(), static_cast<int>(buffer.size()));
        buffer.back() = '\0';
        path.assign(buffer.data());
    }

    for (J5ContentItem* item = sharedHead; item; item = item->next)
    {
        const std::int32_t count = item->refCount.load(std::memory_order_acquire);
        if (count <= -unloadGrace || !item->getPath() || path != item->getPath())
            continue;
        item->refCount.store(count >= 1 ? count + 1 : 1, std::memory_order_release);
        J5Debug::print(32, "    content already loaded - will be shared");
        if (item->notifyPending && !preview)
        {
            item->notifyPending = 0;
            notify(0, item->getPath());
        }
        return item;
    }

    std::unique_ptr<J5File> file(pathHandler->openFile(path.c_str()));
    if (!file)
    {
        J5Debug::print(32, "Could not open file");
        if (!preview)
            notify(2, path.c_str());
        return nullptr;
    }
    const std::int64_t fileSize = file->size();
    char extension[5] = {};
    const std::size_t from = path.size() >= 4 ? path.size() - 4 : 0;
    for (std::size_t i = from, j = 0; i < path.size(); ++i, ++j)
        extension[j] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));

    auto* sample = new Sample(path.c_str());
    SampleFile reader;
    const bool read = reader.read(sample, file.get(), wholeFileMiB, fileSize, acceptFloatSamples != 0, preview ? previewSeconds : 0.0f);
    if (reader.message()[0])
        J5Debug::print(32, "%s", reader.message());
    if (read)
    {
        file->close();
        addItem(sample, share && sample->framesNotLoaded == 0, preview);
        return sample;
    }
    sample->release();
    if (reader.message()[0])
    {
        file->close();
        notify(3, path.c_str());
        return nullptr;
    }
    return loadPlain(path, *file, extension, share, preview);
}

J5ContentItem* ContentCache::loadPlain(const std::string& path, J5File& file, const char* extension, bool share, bool preview)
{
    const std::int64_t fileSize = file.size();
    if (fileSize > largestPlainFile)
    {
        J5Debug::print(32, "File is too big");
        return nullptr;
    }
    std::int64_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes = readWholeFile(&file, &size, 0);
    if (!bytes || size <= 0)
    {
        J5Debug::print(32, "Could not read file");
        return nullptr;
    }
    file.close();
    const auto n = static_cast<std::int32_t>(size);

    if (std::strcmp(extension, ".fxp") == 0 || std::strcmp(extension, ".sfz") == 0)
    {
        // A map that names a map (itself, say) would recurse without end: maps hold samples only.
        if (mapDepth > 0)
            return nullptr;
        SampleMap* map = nullptr;
        bool hasZones = false;
        ++mapDepth;
        if (extension[1] == 'f')
        {
            auto* halion = new SampleMapHalion(path.c_str(), bytes.get(), n, this);
            hasZones = halion->hasZones();
            map = halion;
        }
        else
        {
            auto* sfz = new SampleMapSFZ(path.c_str(), bytes.get(), n, this);
            hasZones = sfz->hasZones();
            map = sfz;
        }
        --mapDepth;
        if (!hasZones)
        {
            delete map;
            return nullptr;
        }
        addItem(map, share, preview);
        return map;
    }
    if (std::strcmp(extension, ".scl") == 0 || std::strcmp(extension, ".tun") == 0)
    {
        // The converters read NUL-terminated text.
        std::string text(reinterpret_cast<const char*>(bytes.get()), static_cast<std::size_t>(n));
        std::int32_t tableSize = 0;
        bytes = extension[1] == 's' ? convertScl(text.c_str(), tableSize) : convertTun(text.c_str(), tableSize);
        auto* item = new J5ContentItem(path.c_str(), bytes.release(), tableSize, nullptr);
        addItem(item, share, preview);
        return item;
    }
    auto* item = new J5ContentItem(path.c_str(), bytes.release(), n, nullptr);
    addItem(item, share, preview);
    return item;
}

void ContentCache::idle()
{
    drainReleaseQueue();

    const std::uint32_t releases = getReleaseCount();
    if (releases != scannedCount)
    {
        bool waiting = false;
        J5ContentItem* previous = nullptr;
        for (J5ContentItem* item = sharedHead; item;)
        {
            J5ContentItem* following = item->next;
            if (item->refCount.load(std::memory_order_acquire) > 0)
            {
                previous = item;
                item = following;
                continue;
            }
            waiting = true;
            if (item->refCount.fetch_sub(1, std::memory_order_acq_rel) <= -unloadGrace)
                unload(item, previous);
            else
                previous = item;
            item = following;
        }
        if (!waiting)
            scannedCount = releases;
    }

    if (idleCalls++ >= 50)
    {
        idleCalls = 0;
        if (totalBytes != reportedBytes)
        {
            J5Debug::print(32, "  content = %ld bytes (was: %ld)", static_cast<long>(totalBytes), static_cast<long>(reportedBytes));
            reportedBytes = totalBytes;
        }
    }
}

bool ContentCache::renameShared(const char* oldPath, const char* newPath)
{
    if (!oldPath)
        return false;
    bool changed = false;
    for (J5ContentItem* item = sharedHead; item; item = item->next)
    {
        if (item->refCount.load(std::memory_order_acquire) <= -unloadGrace || !item->getPath() || std::strcmp(item->getPath(), oldPath) != 0)
            continue;
        if (!listener || !newPath)
            continue;
        notify(1, oldPath);
        item->setPath(newPath);
        notify(0, newPath);
        changed = true;
    }
    return changed;
}

std::vector<std::uint8_t> ContentCache::saveContentList()
{
    std::vector<std::uint8_t> out;
    for (J5ContentItem* item = sharedHead; item; item = item->next)
    {
        if (item->refCount.load(std::memory_order_acquire) <= 0 || !item->isSample || !item->getPath())
            continue;
        const std::size_t length = std::strlen(item->getPath()) + 1;
        const std::size_t padded = (length + 3) & ~std::size_t{3};
        appendHostU32(out, sampTag);
        appendHostU32(out, static_cast<std::uint32_t>(padded));
        const auto* p = reinterpret_cast<const std::uint8_t*>(item->getPath());
        out.insert(out.end(), p, p + length);
        out.resize(out.size() + padded - length, 0);
        for (const Sample::Metadata* m = static_cast<Sample*>(item)->metadata; m; m = m->next)
        {
            std::int32_t tag = 0, size = 0;
            const void* payload = m->getPayload(&tag, &size);
            if (!payload || size <= 0)
                continue;
            appendHostU32(out, static_cast<std::uint32_t>(tag));
            appendHostU32(out, static_cast<std::uint32_t>(size));
            const auto* b = static_cast<const std::uint8_t*>(payload);
            out.insert(out.end(), b, b + size);
        }
    }
    appendHostU32(out, 0);
    return out;
}

J5ContentItem* ContentCache::loadNextFromContentList(ContentListCursor& cursor)
{
    J5ContentItem* loaded = nullptr;
    bool haveSample = false;
    while (cursor.at && cursor.end - cursor.at >= 4)
    {
        const std::uint32_t tag = readHostU32(cursor.at);
        if (tag == 0)
            break;
        if (cursor.end - cursor.at < 8)
        {
            cursor.at = cursor.end;
            break;
        }
        const std::uint32_t size = readHostU32(cursor.at + 4);
        if (size > static_cast<std::uint64_t>(cursor.end - cursor.at - 8))
        {
            // A truncated record ends the stream.
            cursor.at = cursor.end;
            break;
        }
        if (tag == sampTag && haveSample)
            break;
        const std::uint8_t* payload = cursor.at + 8;
        cursor.at = payload + size;
        if (tag == sampTag)
        {
            haveSample = true;
            const auto* text = reinterpret_cast<const char*>(payload);
            const std::string path(text, strnlen(text, size));
            loaded = load(path.c_str(), true, false);
        }
        else if (tag == bigETag)
            cursor.swap = !cursor.swap;
        else if (loaded && loaded->isSample)
            static_cast<Sample*>(loaded)->addChunk(static_cast<std::int32_t>(tag), static_cast<std::int32_t>(size), payload, cursor.swap);
    }
    return loaded;
}
} // namespace Olvex::J5M
