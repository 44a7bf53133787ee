#pragma once

// Device nodes of a test's own, made in its temporary folder, so that no test writes to the
// machine's /dev/full or /dev/null: a regression that replaced a written node by a regular file
// would, run as root, break that node for every process on the machine.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

namespace V3Test
{
enum class PrivateDevice
{
    full, ///< every write fails with "No space left on device"
    null, ///< every write is taken and dropped
    zero, ///< reads give zero bytes without end
};

/** Makes the node at path (in the test's own folder). False where this process may not make
    device nodes (not root, or no CAP_MKNOD): the test then skips that part and says so with
    privateDeviceNote(). */
inline bool makePrivateDevice(const std::string& path, PrivateDevice kind)
{
    return ::mknod(path.c_str(), S_IFCHR | 0666, kind == PrivateDevice::full   ? makedev(1, 7)
                                                 : kind == PrivateDevice::zero ? makedev(1, 5)
                                                                               : makedev(1, 3)) == 0;
}

/** Why makePrivateDevice failed, for a skip message. */
inline std::string privateDeviceNote()
{
    return std::string("no private device node can be made here (") + std::strerror(errno) + ")";
}

/** The path of a node of kind in folder, made at the first call and reused after. "" where it
    cannot be made, after a note naming the check that is therefore not tried. */
inline std::string privateDeviceIn(const std::string& folder, PrivateDevice kind, const std::string& check)
{
    const std::string path = folder + (kind == PrivateDevice::full ? "/full-device"
                                       : kind == PrivateDevice::zero ? "/zero-device"
                                                                     : "/null-device");
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
        return path;
    if (makePrivateDevice(path, kind))
        return path;
    std::cout << "[ NOTE     ] " << check << " not tried: " << privateDeviceNote() << "\n";
    return "";
}
} // namespace V3Test
