#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "capture.h"
#include "discbrowser/discbrowser.h"
#include "fake_drive.h"
#include "platform/test_seams.h"

namespace {

namespace fs = std::filesystem;

std::string progress(int remaining) {
    char line[64];
    std::snprintf(line, sizeof line, "bytes left %15d\r", remaining);
    return line;
}

std::string contentOf(const fs::path& path) {
    std::string content(fs::file_size(path), '\0');
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in != nullptr) {
        content.resize(std::fread(content.data(), 1, content.size(), in));
        std::fclose(in);
    }
    return content;
}

class Extractor : public testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        platform::useVirtualTime();
        dir = fs::path(testing::TempDir()) / ("discbrowser-extract-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Sectors 100 to 104, each filled with its own number.
        for (int lba = 100; lba < 105; ++lba) {
            fake::drive().sectors[lba] = std::vector<std::uint8_t>(2048, static_cast<std::uint8_t>(lba));
        }
    }
    void TearDown() override {
        platform::useRealTime();
        fs::remove_all(dir);
    }
    Captured extract(const fs::path& target, int start, int size) {
        const std::string name = target.string();
        return captured([&] { return extractFile(device, name.c_str(), start, size); });
    }
    fs::path dir;
    char device[8] = "1.0";
};

TEST_F(Extractor, SizesCopyTheirBytesWithProgressLines) {
    struct Case {
        int size;
        std::vector<int> shown;
        int result;
    } cases[] = {
        {1, {1}, 1},
        {2 * 2048 + 904, {5000, 2952, 904}, 1},
        {3 * 2048, {6144, 4096, 2048}, 1},
        {0, {}, 0},
    };
    for (const Case& c : cases) {
        fake::drive().log.clear();
        const fs::path target = dir / ("out" + std::to_string(c.size));
        const Captured run = extract(target, 100, c.size);
        std::string expected;
        for (int remaining : c.shown) expected += progress(remaining);
        if (c.result == 1) expected += "+OK\t\t\t\t\n";
        EXPECT_EQ(run.out, expected) << c.size;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(fake::drive().reads(), static_cast<int>(c.shown.size()));
        std::string want;
        for (int i = 0; i < c.size; ++i) want.push_back(static_cast<char>(100 + i / 2048));
        EXPECT_EQ(contentOf(target), want) << c.size;
    }
}

TEST_F(Extractor, SizeZeroEmptiesAnExistingFileAndReadsNothing) {
    const fs::path target = dir / "existing";
    std::ofstream(target) << "old content";
    const Captured run = extract(target, 100, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(fake::drive().log.empty());
}

TEST_F(Extractor, ReadFailureOnTheThirdSectorKeepsTwoSectorsAndNoClosingLine) {
    fake::drive().unreadable.insert(102);
    const fs::path target = dir / "broken";
    const Captured run = extract(target, 100, 5 * 2048);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, progress(10240) + progress(8192) + progress(6144));
    EXPECT_EQ(fs::file_size(target), 4096u);
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>(5, "sleep 500"));
}

TEST_F(Extractor, NegativeSizeIsRefusedAndCreatesNothing) {
    for (int size : {-1, -2048, -2147483647 - 1}) {
        const fs::path target = dir / "negative";
        const Captured run = extract(target, 100, size);
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "-ERR: size is negative, nothing extracted\a\n");
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(fake::drive().log.empty());
    }
}

TEST_F(Extractor, TargetThatCannotBeCreatedIsNamedWithItsReasonAndReadsNothing) {
    struct Case {
        fs::path target;
        int error;
    } cases[] = {
        {dir / "no" / "such" / "folder", ENOENT},
        {dir / std::string(300, 'n'), ENAMETOOLONG},
        {dir, EISDIR},
    };
    for (const Case& c : cases) {
        const Captured run = extract(c.target, 100, 10);
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "-ERR: cannot create " + c.target.string() + ": " + std::strerror(c.error) +
                               ", nothing extracted\a\n");
        EXPECT_TRUE(fake::drive().log.empty());
    }
}

// A short sector is never written: the copy stops before it, as at any
// sector that cannot be read.
TEST_F(Extractor, ShortTransferOnTheThirdSectorKeepsTwoSectorsAndNoClosingLine) {
    fake::drive().delivered[102] = 1024;
    const fs::path target = dir / "short";
    const Captured run = extract(target, 100, 5 * 2048);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, progress(10240) + progress(8192) + progress(6144));
    EXPECT_EQ(contentOf(target), std::string(2048, '\x64') + std::string(2048, '\x65'));
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>(5, "sleep 500"));
}

TEST_F(Extractor, FailingWriteStopsTheCopyWithoutClosingLine) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (int lba = 100; lba < 700; ++lba) {
        fake::drive().sectors[lba] = std::vector<std::uint8_t>(2048, 0);
    }
    const Captured run = extract("/dev/full", 100, 600 * 2048);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out.find("+OK"), std::string::npos);
    EXPECT_EQ(run.err, "-ERR: write to /dev/full failed, extraction stopped\a\n");
    // The failure shows when the output buffer (512 sectors) is written out.
    EXPECT_LE(fake::drive().reads(), 513);
}

TEST_F(Extractor, FailingWriteOfASmallFileIsCaughtAtTheEnd) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const Captured run = extract("/dev/full", 100, 1);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, progress(1));
    EXPECT_EQ(run.err, "-ERR: write to /dev/full failed, extraction stopped\a\n");
}

TEST_F(Extractor, PositionWrapsAsA32BitAddress) {
    fake::drive().sectors[2147483647] = std::vector<std::uint8_t>(2048, 1);
    fake::drive().sectors[-2147483647 - 1] = std::vector<std::uint8_t>(2048, 2);
    const fs::path target = dir / "wrap";
    EXPECT_EQ(extract(target, 2147483647, 4096).result, 1);
    EXPECT_EQ(contentOf(target), std::string(2048, '\1') + std::string(2048, '\2'));
}

}  // namespace
