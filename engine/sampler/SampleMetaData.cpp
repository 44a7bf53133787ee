#include "engine/sampler/SampleMetaData.h"

#include "engine/content/FileSystem.h"
#include "kernel/Executionner.h"

#include <limits>

namespace Znt
{
std::shared_ptr<const SampleMetaData> SampleMetaData::create(int channels, std::int64_t frames, int rootNote,
                                                            std::string recordedPath, std::string packId, std::string path)
{
    if (channels < 1 || channels > maxChannels || frames < 1 || frames > std::numeric_limits<std::int32_t>::max() ||
        rootNote < 0 || rootNote > 127)
        return nullptr;
    std::shared_ptr<SampleMetaData> m(new SampleMetaData());
    m->channels = channels;
    m->frames = static_cast<std::int32_t>(frames);
    m->rootNote = rootNote;
    // A recorded path names a file of the same pack: one that would leave it is not kept.
    if (FileSystem::isSafeRelativePath(recordedPath))
        m->recordedPath = std::move(recordedPath);
    m->packId = std::move(packId);
    m->path = std::move(path);
    return m;
}

std::string SampleMetaData::qualifiedPath(const std::string& packId, const std::string& path)
{
    return packId.empty() ? path : "<" + packId + ">:" + path;
}

std::shared_ptr<const SampleMetaData> SampleMetaData::withRootNote(int note) const
{
    if (note < 0 || note > 127)
        return nullptr;
    std::shared_ptr<SampleMetaData> copy(new SampleMetaData(*this));
    copy->rootNote = note;
    copy->changed = true;
    return copy;
}

SampleMetaDataRegistry& SampleMetaDataRegistry::instance()
{
    return *Tolvane::Executionner<SampleMetaDataRegistry>::instance();
}
} // namespace Znt
