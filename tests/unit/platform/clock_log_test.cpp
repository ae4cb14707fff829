// The virtual-time log: written only when it is a regular file or not there
// yet; anything else is refused by name and never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/test_seams.h"
#include "platform/win32.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::string content(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

TEST(ClockLog, RegularOrAbsentLogIsWrittenAnythingElseIsRefusedByName) {
    cdkit_test::TempFolder folder;
    const fs::path root = folder.path();
    const fs::path regular = root / "regular";
    std::ofstream(regular) << "sleep 1\n";
    const fs::path absent = root / "absent";
    const fs::path fifo = root / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folderLog = root / "folder";
    fs::create_directory(folderLog);
    struct Case {
        fs::path log;
        std::string written;  // what the log holds after two pauses; empty: refused
    } cases[] = {
        {regular, "sleep 1\nsleep 500\nsleep 500\n"},
        {absent, "sleep 500\nsleep 500\n"},
        {fifo, ""},
        {folderLog, ""},
    };
    for (const Case& c : cases) {
        platform::useVirtualTime(c.log.string());
        testing::internal::CaptureStderr();
        Sleep(500);  // a FIFO without a reader would hold this for ever
        Sleep(500);
        const std::string err = testing::internal::GetCapturedStderr();
        platform::useRealTime();
        EXPECT_EQ(platform::pauseLog(), (std::vector<std::string>{"sleep 500", "sleep 500"})) << c.log;
        if (c.written.empty()) {
            EXPECT_EQ(err, "-ERR: VIRTUAL_TIME: " + c.log.string() + ": not a regular file, no pause logged there\a\n");
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(contentOf(c.log), c.written) << c.log;
        }
    }
}

}  // namespace
