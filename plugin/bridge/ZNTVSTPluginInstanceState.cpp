// The host's state: the engine's chunk (or its parameter values) in the fxp/fxb records.
#include "plugin/bridge/ZNTVSTPluginInstance.h"

#include "plugin/records/FxRecord.h"

namespace juce
{
namespace
{
namespace Fx = ZntBridge::FxRecord;

/** The largest chunk taken from an engine. */
constexpr pointer_sized_int maxChunkSize = 128 * 1048576;
} // namespace

int ZNTVSTPluginInstance::numEngineParameters() const noexcept
{
    return vstEffect != nullptr ? std::max(0, vstEffect->numParams) : 0;
}

bool ZNTVSTPluginInstance::usesChunks() const noexcept
{
    return vstEffect != nullptr && (vstEffect->flags & effFlagsProgramChunks) != 0;
}

int32 ZNTVSTPluginInstance::recordPluginId() const
{
    if (vstEffect != nullptr && vstEffect->uniqueID != 0)
        return vstEffect->uniqueID;
    // The in-process module has an empty path, whose hash is 0.
    return vstModule != nullptr ? vstModule->file.getFullPathName().hashCode() : 0;
}

std::vector<unsigned char> ZNTVSTPluginInstance::readEngineChunk(bool isProgram) const
{
    if (!usesChunks())
        return {};
    void* data = nullptr;
    const auto size = dispatchToEngine(effGetChunk, isProgram ? 1 : 0, 0, &data, 0.0f);
    if (data == nullptr || size <= 0 || size > maxChunkSize)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return {bytes, bytes + size};
}

// Saving ----------------------------------------------------------------------------------

void ZNTVSTPluginInstance::appendProgramValues(std::vector<unsigned char>& out)
{
    std::vector<float> values(static_cast<size_t>(numEngineParameters()));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = getEngineParameter(static_cast<int>(i));
    Fx::appendProgramValues(out, recordPluginId(), vstEffect != nullptr ? vstEffect->version : 0,
                            getCurrentProgramName().toStdString(), values);
}

std::vector<unsigned char> ZNTVSTPluginInstance::saveStateRecord(bool isBank)
{
    if (vstEffect == nullptr)
        return {};
    const int32 id = recordPluginId();
    const int32 version = vstEffect->version;
    const int programs = getNumPrograms();

    if (usesChunks())
        return isBank ? Fx::makeBankChunk(id, version, programs, readEngineChunk(false))
                      : Fx::makeProgramChunk(id, version, programs, getCurrentProgramName().toStdString(),
                                             readEngineChunk(true));

    std::vector<unsigned char> out;
    if (!isBank)
    {
        appendProgramValues(out);
        return out;
    }

    const size_t blockSize = Fx::programValuesHeaderSize + 4 * static_cast<size_t>(numEngineParameters());
    const size_t numBlocks = static_cast<size_t>(std::max(1, programs));
    Fx::appendHeader(out, Fx::Kind::bankValues, id, version, programs);
    out.resize(Fx::bankHeaderSize + numBlocks * blockSize, 0);

    const auto fillBlock = [&](size_t index) {
        std::vector<unsigned char> block;
        appendProgramValues(block);
        std::copy(block.begin(), block.end(), out.begin() + static_cast<std::ptrdiff_t>(Fx::bankHeaderSize + index * blockSize));
    };

    const auto store = takeTemporaryStore();
    const int current = getCurrentProgram();
    if (current >= 0 && static_cast<size_t>(current) < numBlocks)
        fillBlock(static_cast<size_t>(current));
    for (int i = 0; i < static_cast<int>(numBlocks); ++i)
    {
        if (i == current)
            continue;
        if (programs > 0 && i != getCurrentProgram())
            dispatchToEngine(effSetProgram, 0, std::min(i, programs - 1), nullptr, 0.0f);
        fillBlock(static_cast<size_t>(i));
    }
    if (current >= 0 && programs > 0 && getCurrentProgram() != current)
        dispatchToEngine(effSetProgram, 0, current, nullptr, 0.0f);
    restoreTemporaryStore(store);
    return out;
}

void ZNTVSTPluginInstance::getStateInformation(MemoryBlock& destData)
{
    const auto record = saveStateRecord(true);
    destData.replaceAll(record.data(), record.size());
}

void ZNTVSTPluginInstance::getCurrentProgramStateInformation(MemoryBlock& destData)
{
    const auto record = saveStateRecord(false);
    destData.replaceAll(record.data(), record.size());
}

// Loading ---------------------------------------------------------------------------------

bool ZNTVSTPluginInstance::restoreProgramValues(const unsigned char* data, size_t size, size_t offset)
{
    const auto header = Fx::readHeader(data + offset, size - offset);
    if (!header || header->kind != Fx::Kind::programValues)
        return false;
    const auto values = Fx::readProgramValues(data, size, offset);
    if (!values)
        return false;
    changeProgramName(getCurrentProgram(), String::fromUTF8(Fx::readName(data, size, offset + Fx::headerSize).c_str()));
    const size_t n = std::min(values->size(), static_cast<size_t>(numEngineParameters()));
    for (size_t i = 0; i < n; ++i)
        setEngineParameter(static_cast<int>(i), jlimit(0.0f, 1.0f, std::isfinite((*values)[i]) ? (*values)[i] : 0.0f));
    return true;
}

bool ZNTVSTPluginInstance::loadStateRecord(const void* rawData, size_t size)
{
    const auto* data = static_cast<const unsigned char*>(rawData);
    const auto header = Fx::readHeader(data, size);
    if (!header || vstEffect == nullptr)
        return false;

    switch (header->kind)
    {
        case Fx::Kind::bankChunk:
        case Fx::Kind::programChunk:
        {
            const auto chunk = Fx::readChunk(data, size, header->kind);
            if (!chunk)
                return false;
            const bool isBank = header->kind == Fx::Kind::bankChunk;
            if (chunk->size > 0 && usesChunks())
            {
                dispatchToEngine(effSetChunk, isBank ? 0 : 1, static_cast<pointer_sized_int>(chunk->size),
                                 const_cast<unsigned char*>(chunk->data), 0.0f);
                if (isBank)
                    updateStoredProgramNames();
            }
            if (!isBank)
                changeProgramName(getCurrentProgram(),
                                  String::fromUTF8(Fx::readName(data, size, Fx::headerSize).c_str()));
            return true;
        }
        case Fx::Kind::programValues: return restoreProgramValues(data, size, 0);
        case Fx::Kind::bankValues:
        {
            const int programs = getNumPrograms();
            if (vstEffect->numPrograms < 0)
                return true;
            // Every block has the length that the first one declares; a block must lie wholly inside the data.
            if (size < Fx::bankHeaderSize + Fx::programValuesHeaderSize)
                return false;
            const auto firstCount = static_cast<int32>(Fx::readBigEndian32(data + Fx::bankHeaderSize + 24));
            if (firstCount < 0)
                return false;
            const uint64 blockSize = Fx::programValuesHeaderSize + 4 * static_cast<uint64>(firstCount);
            const auto blockFits = [&](int index) {
                return Fx::bankHeaderSize + (static_cast<uint64>(index) + 1) * blockSize <= size;
            };
            const auto restoreBlock = [&](int index) {
                return blockFits(index) && restoreProgramValues(data, size, static_cast<size_t>(Fx::bankHeaderSize + static_cast<uint64>(index) * blockSize));
            };

            const int current = getCurrentProgram();
            for (int i = 0; i < programs; ++i)
            {
                if (i == current)
                    continue;
                if (!blockFits(i))
                    return false;
                dispatchToEngine(effSetProgram, 0, i, nullptr, 0.0f);
                if (!restoreBlock(i))
                    return false;
            }
            if (programs > 0)
                dispatchToEngine(effSetProgram, 0, current, nullptr, 0.0f);
            return restoreBlock(std::max(0, current));
        }
    }
    return false;
}

void ZNTVSTPluginInstance::setStateInformation(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;
    const StateLoadScope loading(*this);
    loadStateRecord(data, static_cast<size_t>(sizeInBytes));
}

void ZNTVSTPluginInstance::setCurrentProgramStateInformation(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;
    const StateLoadScope loading(*this);
    loadStateRecord(data, static_cast<size_t>(sizeInBytes));
}
} // namespace juce
