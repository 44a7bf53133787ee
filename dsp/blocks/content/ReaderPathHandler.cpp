#include "ReaderPathHandler.h"

#include <memory>

namespace Olvex::J5M
{
namespace
{
/** A memory file that owns the bytes it reads from. */
class OwnedMemoryFile final : public J5File
{
public:
    explicit OwnedMemoryFile(std::vector<std::uint8_t> data)
        : bytes(std::move(data)), view(bytes.data(), static_cast<std::int64_t>(bytes.size()))
    {
    }
    std::int64_t size() override { return view.size(); }
    std::int64_t position() override { return view.position(); }
    bool seek(std::int64_t offset) override { return view.seek(offset); }
    std::int64_t read(void* buffer, std::int64_t count) override { return view.read(buffer, count); }
    bool write(const void*, std::int64_t) override { return false; }

private:
    std::vector<std::uint8_t> bytes;
    J5MemoryFile view;
};
} // namespace

J5File* ReaderPathHandler::openFile(const char* path)
{
    if (!path || !read)
        return nullptr;
    std::vector<std::uint8_t> bytes;
    if (!read(path, bytes))
        return nullptr;
    return new OwnedMemoryFile(std::move(bytes));
}
} // namespace Olvex::J5M
