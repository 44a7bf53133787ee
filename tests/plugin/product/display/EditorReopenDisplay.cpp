// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), opened and closed as a user does it the second and the tenth time: twenty times
// over it holds its memory, descriptors and windows.
#include "EditorInputSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

namespace
{

int openDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd"))
    {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

TEST_F(EditorWindow, OpenedAndClosedTwentyTimesItHoldsItsMemoryHandlesAndWindows)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    const auto cycle = [&](int row) {
        closeEditor(editor);
        editor = openEditor(*plugin, 0, 0);
        ASSERT_NE(editor, nullptr);
        click(rowX, rowY(row));
    };
    // The first openings fill the caches (skin bitmaps, fonts, the heap's first pages).
    for (int i = 0; i < 3; ++i)
        cycle(i % 2);
    settle(300);
    const int descriptors = openDescriptors();
    const int windows = xWindows();
    const long resident = residentKiB();
    for (int i = 3; i < 20; ++i)
        cycle(i % 2);
    settle(300);
    EXPECT_LE(openDescriptors(), descriptors) << "descriptors grow with each opening";
    EXPECT_LE(xWindows(), windows) << "X windows stay behind closed editors";
    EXPECT_LT(residentKiB() - resident, 24 * 1024) << "memory grows with each opening";
    // The twentieth editor works as the first.
    log.clear();
    dragVertically(levelKnobX, levelKnobY, 40);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end") << snapshot("twentieth", 0, 0, frontWidth, frontHeight);
}
