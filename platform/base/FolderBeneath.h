#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace Tolvane
{
/** An open folder descriptor, closed when it goes. Move-only. */
class FolderDescriptor
{
public:
    FolderDescriptor() = default;
    explicit FolderDescriptor(int descriptor) noexcept : fd(descriptor) {}
    ~FolderDescriptor() { reset(); }
    FolderDescriptor(FolderDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FolderDescriptor& operator=(FolderDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fd, -1));
        return *this;
    }
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;

    [[nodiscard]] int get() const noexcept { return fd; }
    [[nodiscard]] bool isOpen() const noexcept { return fd >= 0; }
    /** Closes the descriptor held, then holds next. */
    void reset(int next = -1) noexcept;
    /** A second descriptor of the same folder (-1 when none could be made), owned by the caller. */
    [[nodiscard]] int duplicate() const noexcept;

private:
    int fd = -1;
};

/** Where a path below a root folder ends: the open folder holding its last component, and that
    component's name ("" when the path names the root itself). */
struct PlaceBeneath
{
    FolderDescriptor folder;
    std::string name;
};

/** Whether a link as the last component is the place itself or leads to it. */
enum class LastLink
{
    kept,     ///< the link is the place (removing or renaming it acts on the link)
    followed, ///< the place is where the link leads (reading or writing through it)
};

/** Walks relative ("/" between components) down from root one component at a time, through
    open folder descriptors: each folder is opened with O_NOFOLLOW from the one before it, so
    the folder that was looked at is the folder that is used, and a link swapped in meanwhile
    is refused rather than followed. A link on the way is followed by hand only while it stays
    below root: a relative link's ".." included, an absolute one only when its text names a
    place below root (as given or as the system resolves it); 40 links at most.

    With makeFolders, a missing folder on the way is created. False, with why set ("leads out
    of the folder", "No such file or directory", "Not a directory"), when the path leaves root,
    a folder on the way is missing or is no folder, or root does not open. A missing last
    component is no failure: it names a file to create. */
bool resolveBeneath(const std::string& root, const std::string& relative, LastLink last, bool makeFolders,
                    PlaceBeneath& out, std::string& why);

/** Test hook: called by resolveBeneath after it has looked at a component and before it opens
    it, with the component's name; null turns it off. Process-wide, for tests that change the
    folder at that moment. */
void setBeneathWalkHookForTests(void (*hook)(void* context, const std::string& component), void* context) noexcept;
} // namespace Tolvane
