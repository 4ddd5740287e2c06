// Files replaced by rename: the old file stays until the complete new one
// takes its name, a temporary file never outlives its writer's object, and
// a stale temporary file of an earlier process is never written into.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/replacing_file.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/file_content.h"

namespace {

// Each case starts in a folder of its own with a final file that already holds "old", so a file
// left alone and a replaced one can be told apart by content.
class ReplacingFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTemporaryDirectory();
        path = dir + "/out.mat";
        std::ofstream(path) << "old";
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::string dir, path;
};

TEST_F(ReplacingFile, TheOldFileStaysUntilTheNewOneReplacesIt) {
    platform::ReplacingFile replacement(path);
    ASSERT_TRUE(replacement.created()) << replacement.error();
    const std::string temporary = replacement.temporaryPath();
    EXPECT_EQ(temporary.rfind(path + ".", 0), 0u) << temporary;  // beside it, in the same folder
    EXPECT_EQ(fileContent(temporary), "");
    // The unnamed stream is closed at the end of this statement, so its bytes are in the file
    // before the rename below.
    std::ofstream(temporary) << "new";
    EXPECT_EQ(fileContent(path), "old");
    ASSERT_TRUE(replacement.replaceFinal()) << replacement.error();
    EXPECT_EQ(fileContent(path), "new");
    EXPECT_FALSE(fileExists(temporary));
}

TEST_F(ReplacingFile, AnAbandonedOrFailedReplacementLeavesTheOldFile) {
    // Declared outside the block because the name is checked after the object, whose destructor
    // removes the file, is gone.
    std::string temporary;
    {
        platform::ReplacingFile replacement(path);
        temporary = replacement.temporaryPath();
        std::ofstream(temporary) << "half";
    }
    EXPECT_EQ(fileContent(path), "old");
    EXPECT_FALSE(fileExists(temporary));

    // A folder in the way of the final name: the rename fails.
    const std::string folder = dir + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The entry inside shows afterwards that the folder was neither emptied nor replaced.
    ASSERT_EQ(mkdir((folder + "/inside").c_str(), 0700), 0);
    platform::ReplacingFile blocked(folder);
    ASSERT_TRUE(blocked.created());
    temporary = blocked.temporaryPath();
    EXPECT_FALSE(blocked.replaceFinal());
    EXPECT_NE(blocked.error(), "");
    // blocked is still alive here, so the failed replaceFinal itself has removed the temporary
    // file, not the destructor.
    EXPECT_FALSE(fileExists(temporary));
    EXPECT_TRUE(fileExists(folder + "/inside"));

    // A failed creation does not throw: created() turns false, error() keeps the system's text for
    // ENOENT, and a later replaceFinal() just returns false.
    platform::ReplacingFile nowhere(dir + "/missing/out.mat");
    EXPECT_FALSE(nowhere.created());
    EXPECT_EQ(nowhere.error(), "No such file or directory");
    EXPECT_FALSE(nowhere.replaceFinal());
}

TEST_F(ReplacingFile, AStaleTemporaryFileIsNeitherReusedNorRemoved) {
    // Process 4242 would make this out.mat.4242.tmp, a name an earlier process with the same
    // number could have left.
    const std::string stale = path + "." + std::to_string(getpid()) + ".tmp";
    std::ofstream(stale) << "stale";
    {
        platform::ReplacingFile replacement(path);
        ASSERT_TRUE(replacement.created());
        EXPECT_NE(replacement.temporaryPath(), stale);
        std::ofstream(replacement.temporaryPath()) << "new";
        ASSERT_TRUE(replacement.replaceFinal());
    }
    EXPECT_EQ(fileContent(stale), "stale");
    EXPECT_EQ(fileContent(path), "new");
}

TEST_F(ReplacingFile, TheNewFileHasTheModeOfAFileCreatedAfresh) {
    // A fresh file asks for 0666, and the mask 027 takes away group write and everything for
    // others: 0666 & ~027 = 0640.
    const mode_t previous = umask(027);
    {
        platform::ReplacingFile replacement(path);
        ASSERT_TRUE(replacement.replaceFinal());
    }
    umask(previous);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

}  // namespace
