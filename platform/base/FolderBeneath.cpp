#include "platform/base/FolderBeneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace Tolvane
{
namespace
{
std::atomic<void (*)(void*, const std::string&)> walkHook{nullptr};
std::atomic<void*> walkHookContext{nullptr};

/** Splits at "/" (a backslash is part of a name), empty and "." parts dropped. */
std::vector<std::string> componentsOf(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text.compare(start, end - start, ".") != 0)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

/** The part of an absolute path below base ("" for base itself), compared component by
    component; false when it does not start with base. */
bool below(const std::vector<std::string>& path, const std::vector<std::string>& base, std::vector<std::string>& rest)
{
    if (path.size() < base.size())
        return false;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (path[i] != base[i])
            return false;
    rest.assign(path.begin() + static_cast<std::ptrdiff_t>(base.size()), path.end());
    return true;
}

bool fail(std::string& why, const char* text)
{
    why = text;
    return false;
}

bool failErrno(std::string& why, int error)
{
    why = std::strerror(error);
    return false;
}
} // namespace

void FolderDescriptor::reset(int next) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = next;
}

int FolderDescriptor::duplicate() const noexcept
{
    return fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}

void setBeneathWalkHookForTests(void (*hook)(void* context, const std::string& component), void* context) noexcept
{
    walkHookContext.store(context);
    walkHook.store(hook);
}

bool resolveBeneath(const std::string& root, const std::string& relative, LastLink last, bool makeFolders,
                    PlaceBeneath& out, std::string& why)
{
    out = PlaceBeneath{};
    if (root.empty() || relative.find('\0') != std::string::npos)
        return failErrno(why, ENOENT);
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return failErrno(why, errno);
    // The folders from root down to the current one; ".." steps back up this chain, never past
    // its start.
    std::vector<FolderDescriptor> chain;
    chain.emplace_back(rootFd);
    const auto backToRoot = [&chain] { chain.resize(1); };

    // An absolute link may name a place below the root by the root's text or its real path.
    std::vector<std::vector<std::string>> rootForms{componentsOf(root)};
    if (char resolved[PATH_MAX]; ::realpath(root.c_str(), resolved) != nullptr)
        rootForms.push_back(componentsOf(resolved));

    std::deque<std::string> pending;
    for (std::string& part : componentsOf(relative))
        pending.push_back(std::move(part));
    int links = 0, retries = 0;
    while (!pending.empty())
    {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..")
        {
            if (chain.size() == 1)
                return fail(why, "leads out of the folder");
            chain.pop_back();
            continue;
        }
        const int folder = chain.back().get();
        const bool isLast = pending.empty();
        if (isLast && last == LastLink::kept)
        {
            out.name = std::move(part);
            break;
        }
        struct stat info{};
        if (::fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT)
                return failErrno(why, errno);
            if (isLast)
            {
                out.name = std::move(part); // a file to create
                break;
            }
            if (!makeFolders)
                return failErrno(why, ENOENT);
            if (::mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST)
                return failErrno(why, errno);
            pending.push_front(std::move(part)); // looked at again, now that it is there
            continue;
        }
        if (auto* hook = walkHook.load())
            hook(walkHookContext.load(), part);
        if (S_ISLNK(info.st_mode))
        {
            if (++links > 40)
                return failErrno(why, ELOOP);
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length = ::readlinkat(folder, part.c_str(), target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
                return failErrno(why, length < 0 ? errno : ENAMETOOLONG);
            const std::string text(target.data(), static_cast<std::size_t>(length));
            std::vector<std::string> next = componentsOf(text);
            if (text.front() == '/')
            {
                std::vector<std::string> rest;
                bool inside = false;
                for (const auto& form : rootForms)
                    if (below(next, form, rest))
                    {
                        inside = true;
                        break;
                    }
                if (!inside)
                    return fail(why, "leads out of the folder");
                backToRoot();
                next = std::move(rest);
            }
            pending.insert(pending.begin(), next.begin(), next.end());
            continue;
        }
        if (isLast)
        {
            out.name = std::move(part);
            break;
        }
        if (!S_ISDIR(info.st_mode))
            return failErrno(why, ENOTDIR);
        const int child = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
        {
            // Changed since it was looked at (a link or a file swapped in): look again.
            if ((errno == ELOOP || errno == ENOTDIR || errno == ENOENT) && ++retries <= 8)
            {
                pending.push_front(std::move(part));
                continue;
            }
            return failErrno(why, errno);
        }
        chain.emplace_back(child);
    }
    out.folder = std::move(chain.back());
    return true;
}
} // namespace Tolvane
