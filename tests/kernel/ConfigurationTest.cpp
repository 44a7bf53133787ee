#include "kernel/Configuration.h"
#include "kernel/Executionner.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/PrivateDevices.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tolvane;
namespace fs = std::filesystem;

namespace
{
class ConfigurationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = (V3Test::testTemp() / "Configuration" / info->name()).string();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        IExecutionner::releaseAll();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static std::string readAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void writeAll(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    /** A config file whose writes fail part-way: a link to a full device of the test's own,
        beside it. False where no device node can be made. */
    static bool makeUnwritable(const std::string& path)
    {
        const std::string device = path + ".full-device";
        if (!V3Test::makePrivateDevice(device, V3Test::PrivateDevice::full))
            return false;
        fs::remove(path);
        fs::create_symlink(device, path);
        return true;
    }

    std::string dir;
};
} // namespace

TEST_F(ConfigurationTest, MissingFileIsCreatedAsTwoBytes)
{
    Configuration* c = Configuration::forFolder(dir);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getPath(), dir + "/config.json");
    EXPECT_EQ(readAll(dir + "/config.json"), "{}");
    EXPECT_TRUE(c->getValue().is<picojson::object>());
    EXPECT_TRUE(c->getValue().get<picojson::object>().empty());
}

TEST_F(ConfigurationTest, OneSharedObjectPerPathText)
{
    Configuration* plain = Configuration::forFolder(dir);
    Configuration* slash = Configuration::forFolder(dir + "/");
    EXPECT_EQ(plain, slash);
    plain->setInt("bendUp", 12); // one instance writes, the other reads
    EXPECT_EQ(slash->getInt("bendUp", 0), 12);

    const std::string doubled = fs::path(dir).parent_path().string() + "//" + fs::path(dir).filename().string();
    Configuration* other = Configuration::forFolder(doubled);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, plain);
    EXPECT_EQ(ConfigurationRegistry::get().size(), 2u);
}

TEST_F(ConfigurationTest, UnusableFilesGiveAnEmptyConfigurationAndSaveWritesAnObject)
{
    const std::string contents[] = {"[1,2]", "{\"a\":", "", "\"text\"", "1e999", std::string(1, '\0')};
    int n = 0;
    for (const auto& content : contents)
    {
        const std::string folder = dir + "/" + std::to_string(n++);
        fs::create_directories(folder);
        writeAll(folder + "/config.json", content);
        Configuration* c = Configuration::forFolder(folder);
        ASSERT_NE(c, nullptr) << content;
        EXPECT_TRUE(c->getValue().is<picojson::object>()) << content;
        EXPECT_EQ(c->getInt("a", 4), 4);
        c->save();
        EXPECT_EQ(readAll(folder + "/config.json"), "{\n\n}") << content;
    }
}

TEST_F(ConfigurationTest, WrongKindMembersReadAsDefaults)
{
    writeAll(dir + "/config.json", R"({"scaling":1.5,"bendUp":"12","loop":"yes","name":3})");
    Configuration* c = Configuration::forFolder(dir);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getStringProperty("scaling", "d"), "d");
    EXPECT_EQ(c->getInt("bendUp", 2), 2);
    EXPECT_EQ(c->getBool("loop", false), false);
    EXPECT_EQ(c->getStringProperty("name", ""), "");
    EXPECT_EQ(c->getStringProperty("missing", "x"), "x");
}

TEST_F(ConfigurationTest, StringPropertiesAreSavedAsStrings)
{
    Configuration* c = Configuration::forFolder(dir);
    c->setStringProperty("scaling", "1.000000");
    c->setStringProperty("scalingFolder", "ui/2x");
    c->setFloat("masterFineTune", 0.5f);
    c->save();
    EXPECT_EQ(readAll(dir + "/config.json"),
              "{\n\t\"masterFineTune\":0.5,\n\t\"scaling\":\"1.000000\",\n\t\"scalingFolder\":\"ui\\/2x\"\n}");
    EXPECT_EQ(c->getStringProperty("scaling", ""), "1.000000");
}

TEST_F(ConfigurationTest, TeardownSavesAndTheNextRequestReadsTheFileAgain)
{
    Configuration* c = Configuration::forFolder(dir);
    c->setBool("seen", true);
    IExecutionner::releaseAll();
    EXPECT_EQ(readAll(dir + "/config.json"), "{\n\t\"seen\":true\n}");
    Configuration* again = Configuration::forFolder(dir);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->getBool("seen", false));
}

TEST_F(ConfigurationTest, TheFileIsWrittenOnlyWhenAValueChanged)
{
    // Before each step the file is dated far back: a write (which replaces the file) gives it
    // the current time, a skipped write leaves the old date.
    const std::string file = dir + "/config.json";
    const auto backdate = [&file] {
        const struct timespec times[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    const auto written = [&file] {
        struct stat s{};
        return ::stat(file.c_str(), &s) == 0 && s.st_mtim.tv_sec != 1000;
    };
    writeAll(file, "{\"bendUp\":2,\n  \"scaling\": \"1.000000\"}"); // another writer's layout
    Configuration* c = Configuration::forFolder(dir);
    ASSERT_NE(c, nullptr);

    struct Step
    {
        std::function<void()> change;
        bool writes;
        const char* what;
    };
    const Step steps[] = {
        {[] {}, false, "nothing changed"},
        {[c] { c->setInt("bendUp", 2); }, false, "a value set to what it was"},
        {[c] { c->setStringProperty("scaling", "1.000000"); }, false, "a string set to what it was"},
        {[c] { c->setInt("bendUp", 3); }, true, "a changed value"},
        {[c] { c->setInt("bendUp", 3); }, false, "the same value again after the write"},
        {[c] { c->setInt("bendDown", 1); }, true, "a new member"},
    };
    for (const auto& step : steps)
    {
        backdate();
        step.change();
        c->save();
        EXPECT_EQ(written(), step.writes) << step.what;
    }

    // Teardown writes nothing either when nothing changed since the last write.
    backdate();
    IExecutionner::releaseAll();
    EXPECT_FALSE(written()) << "teardown rewrote an unchanged file";
    EXPECT_EQ(Configuration::forFolder(dir)->getInt("bendUp", 0), 3);
}

TEST_F(ConfigurationTest, StateTextRoundTripsAndRefusesNonObjects)
{
    Configuration* c = Configuration::forFolder(dir);
    c->setInt("a", 1);
    const std::string state = c->getState(true);
    c->setInt("a", 2);
    EXPECT_TRUE(c->setState(state));
    EXPECT_EQ(c->getInt("a", 0), 1);
    EXPECT_FALSE(c->setState(std::string("[1]")));
    EXPECT_TRUE(c->getValue().is<picojson::object>());
}

TEST_F(ConfigurationTest, FileSystemErrorGivesNull)
{
    EXPECT_EQ(Configuration::forFolder(dir + "/" + std::string(300, 'n')), nullptr); // name too long
    EXPECT_EQ(ConfigurationRegistry::get().size(), 0u);
}

TEST_F(ConfigurationTest, FolderThatCannotHoldTheFileGivesAnEmptyConfiguration)
{
    V3Test::RecordingAlerts alerts;
    Configuration* c = Configuration::forFolder(dir + "/missing/folder");
    ASSERT_NE(c, nullptr);
    c->setInt("a", 1);
    c->save(); // cannot be opened: skipped without a message
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_FALSE(fs::exists(dir + "/missing"));
}

// A FIFO in place of "config.json" once froze the host: the save opened it and waited for a
// reader. It is refused at once, with a reader there or without, is never written, and stays.
TEST_F(ConfigurationTest, AFifoInPlaceOfTheFileIsNeitherWrittenNorWaitedOn)
{
    const std::string path = dir + "/config.json";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    V3Test::HangGuard guard("saving a configuration whose file is a FIFO");
    Configuration* c = Configuration::forFolder(dir);
    ASSERT_NE(c, nullptr);
    c->setInt("a", 1);
    c->save();
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    c->setInt("a", 2);
    c->save();
    IExecutionner::releaseAll(); // the teardown saves too
    char buffer[16];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "nothing reached the reader";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(path));
}

TEST_F(ConfigurationTest, FailedWriteShowsTheSaveAlert)
{
    V3Test::RecordingAlerts alerts;
    Configuration* c = Configuration::forFolder(dir);
    if (!makeUnwritable(dir + "/config.json"))
        GTEST_SKIP() << V3Test::privateDeviceNote();
    c->setInt("a", 1);
    c->save();
    ASSERT_EQ(alerts.count(), 1u);
    const auto alert = alerts.alerts()[0];
    EXPECT_EQ(alert.title, "Zintra Engine");
    EXPECT_EQ(alert.message, "Unable to save configuration " + dir + "/config.json!");
    EXPECT_EQ(alert.level, Tolvane::Platform::AlertLevel::note);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
}

TEST_F(ConfigurationTest, SaveAlertIsCutTo1023BytesAndTeardownSavesInPathOrder)
{
    V3Test::RecordingAlerts alerts;
    std::string deep = dir;
    while (deep.size() < 1100)
        deep += "/" + std::string(200, 'd');
    fs::create_directories(deep);
    const std::string folders[] = {deep, dir + "/b", dir + "/a"};
    for (const auto& folder : folders)
    {
        fs::create_directories(folder);
        Configuration* c = Configuration::forFolder(folder);
        ASSERT_NE(c, nullptr);
        c->setInt("changed", 1); // teardown writes only what changed
        if (!makeUnwritable(folder + "/config.json"))
            GTEST_SKIP() << V3Test::privateDeviceNote();
    }
    IExecutionner::releaseAll();
    const auto shown = alerts.alerts();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].message, "Unable to save configuration " + dir + "/a/config.json!");
    EXPECT_EQ(shown[1].message, "Unable to save configuration " + dir + "/b/config.json!");
    const std::string full = "Unable to save configuration " + deep + "/config.json!";
    EXPECT_EQ(shown[2].message, full.substr(0, 1023));
}

// A script may write any number of members: the held text is bounded so that the saved file stays
// within what the next start reads (past it, the whole file read as unusable and every setting
// in it was lost).
TEST_F(ConfigurationTest, HeldTextIsBoundedSoTheSavedFileReadsBack)
{
    Configuration* c = Configuration::forFolder(dir);
    ASSERT_NE(c, nullptr);
    c->setStringProperty("scaling", "1.5");
    const std::string mib(std::size_t{1} << 20, '/'); // written as "\/", twice its size
    int taken = 0;
    while (taken < 64 && c->setStringProperty("k" + std::to_string(taken), mib))
        ++taken;
    EXPECT_EQ(taken, 15);
    EXPECT_TRUE(c->getStringProperty("k15", "none") == "none");
    // Replacing a member counts its new value only: a shorter one makes room again.
    EXPECT_TRUE(c->setStringProperty("k14", mib));
    EXPECT_TRUE(c->setStringProperty("k0", "short"));
    EXPECT_TRUE(c->setStringProperty("k15", mib));
    c->save();
    IExecutionner::releaseAll();
    Configuration* again = Configuration::forFolder(dir);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getStringProperty("scaling", ""), "1.5");
    EXPECT_EQ(again->getStringProperty("k0", ""), "short");
    EXPECT_TRUE(again->getStringProperty("k15", "") == mib);
}
