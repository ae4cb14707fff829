/*
 * Checks that platform::reserveOutput, given a stream just opened and a size, leaves a regular
 * file with the length and bytes the writes give it, and does not disturb later writes to a device
 * or a pipe.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t ROOM = 1 << 20;

TEST(OutputFile, RoomSetAsideKeepsTheLengthAndTheBytesWritten) {
    const std::string path = ::testing::TempDir() + "output_file_test.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    platform::reserveOutput(file, ROOM);
    struct stat info {};
    ASSERT_EQ(fstat(fileno(file), &info), 0);
    EXPECT_EQ(info.st_size, 0);  // nothing written yet: no length, whatever room was found
    const std::vector<unsigned char> bytes(3000, 0xA5);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 3000);  // a copy that stops short keeps just what it wrote
    std::FILE* back = std::fopen(path.c_str(), "rb");
    ASSERT_NE(back, nullptr);
    // The buffer is longer than the 3000 bytes written, so a count of 3000 shows that nothing
    // follows them; the spare 1000 are cut off before comparing.
    std::vector<unsigned char> read(4000);
    EXPECT_EQ(std::fread(read.data(), 1, read.size(), back), bytes.size());
    std::fclose(back);
    read.resize(bytes.size());
    EXPECT_EQ(read, bytes);
    std::remove(path.c_str());
}

TEST(OutputFile, NoRoomForWhatIsNoRegularFileAndTheWritesGoOn) {
    std::FILE* null = std::fopen("/dev/null", "wb");
    ASSERT_NE(null, nullptr);
    platform::reserveOutput(null, ROOM);
    EXPECT_GE(std::fputs("still written\n", null), 0);
    EXPECT_EQ(std::fclose(null), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* writer = fdopen(ends[1], "wb");
    ASSERT_NE(writer, nullptr);
    platform::reserveOutput(writer, ROOM);
    ASSERT_EQ(std::fwrite("pipe", 1, 4, writer), 4u);
    // fclose flushes the four bytes from the stream into the pipe. Before that the read below
    // would wait, since the writing end is still open and the pipe is empty.
    ASSERT_EQ(std::fclose(writer), 0);
    char got[8] = {};
    EXPECT_EQ(read(ends[0], got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "pipe");
    close(ends[0]);
}

}  // namespace
