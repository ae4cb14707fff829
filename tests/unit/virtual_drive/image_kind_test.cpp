// Only regular files are images: a folder, a FIFO or a device named where a
// drive file, a cue sheet, a CloneCD control file or an image belongs is
// refused at once, by name (a FIFO would hold the opener for ever). A drive
// file's image may be a block device.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "test_disc.h"
#include "virtual_drive/virtual_drive.h"

namespace vdrive_test {
namespace {

std::string refusal(const std::string& path) {
    std::string error;
    EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr) << path;
    return error;
}

// The first block device under /dev, or empty.
std::string someBlockDevice() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        if (entry.is_block_file(ec)) return entry.path().string();
    }
    return {};
}

class ImageKind : public ::testing::Test {
protected:
    void SetUp() override {
        folder.writeBytes("disc.iso", isoBytes(20));
        std::filesystem::create_directory(folder.file("folder"));
        std::filesystem::create_directory(folder.file("folder.iso"));
        ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(folder.file("fifo.iso").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(folder.file("fifo.drive").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(folder.file("fifo.cue").c_str(), 0600), 0);
    }
    TempFolder folder;
};

TEST_F(ImageKind, FoldersAndFifosAreRefusedByName) {
    struct Case {
        std::string open;     // the path given to openDrive
        std::string message;  // what the refusal says
    };
    const std::string f = folder.path() + "/";
    folder.write("folder-file.cue", "FILE \"folder\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    folder.write("fifo-file.cue", "FILE \"fifo\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    auto entry = [](int n, const std::string& point, int psec) {
        return "[Entry " + std::to_string(n) + "]\nSession=1\nPoint=" + point +
               "\nADR=0x01\nControl=0x04\nTrackNo=0\nAMin=0\nASec=0\nAFrame=0\nALBA=-150\nZero=0\nPMin=" +
               (point == "0xa0" || point == "0xa1" ? "1" : "0") + "\nPSec=" + std::to_string(psec) +
               "\nPFrame=0\nPLBA=0\n";
    };
    folder.write("clone.ccd", "[CloneCD]\nVersion=3\n[Disc]\nTocEntries=4\nSessions=1\n[Session 1]\nPreGapMode=1\n" +
                                  entry(0, "0xa0", 0) + entry(1, "0xa1", 0) + entry(2, "0xa2", 10) +
                                  entry(3, "0x01", 2) + "[TRACK 1]\nMODE=1\nINDEX 1=0\n");
    std::filesystem::create_directory(folder.file("clone.img"));
    folder.write("folder-image.drive", "image = folder.iso\n");
    folder.write("fifo-image.drive", "image = fifo.iso\n");
    const std::string kindOf = ", not a regular file";
    // The cue sheet and the control file name the data file they could not open.
    const Case cases[] = {
        {f + "folder.iso", f + "folder.iso: a folder" + kindOf},
        {f + "fifo.iso", f + "fifo.iso: a FIFO" + kindOf},
        {f + "fifo.drive", f + "fifo.drive: a FIFO" + kindOf},
        {f + "fifo.cue", f + "fifo.cue: a FIFO" + kindOf},
        {f + "folder-file.cue", f + "folder-file.cue:1: cannot open the data file \"folder\""},
        {f + "fifo-file.cue", f + "fifo-file.cue:1: cannot open the data file \"fifo\""},
        {f + "clone.ccd", f + "clone.ccd: cannot open the image file clone.img"},
        {f + "folder-image.drive", f + "folder-image.drive: " + f + "folder.iso: a folder" + kindOf},
        {f + "fifo-image.drive", f + "fifo-image.drive: " + f + "fifo.iso: a FIFO" + kindOf},
        {"/dev/null", "/dev/null: a character device" + kindOf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.open), c.message) << c.open;
    }
}

TEST_F(ImageKind, ABlockDeviceIsAnImageOnlyWhereADriveFileNamesIt) {
    const std::string device = someBlockDevice();
    if (device.empty()) GTEST_SKIP() << "no block device under /dev";
    EXPECT_NE(refusal(device).find(device + ": a block device, not a regular file"), std::string::npos);
    folder.write("block-file.cue", "FILE \"" + device + "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(refusal(folder.file("block-file.cue")),
              folder.file("block-file.cue") + ":1: cannot open the data file \"" + device + "\"");
    // Named by a drive file it is read as an .iso: whatever it holds (an
    // unattached loop device holds nothing), it is not refused for its kind.
    folder.write("block.drive", "image = " + device + "\n");
    std::string error;
    auto drive = virtual_drive::openDrive(folder.file("block.drive"), error);
    EXPECT_EQ(error.find("not a regular file"), std::string::npos) << error;
}

TEST_F(ImageKind, ARegularFileBehindASymbolicLinkIsAnImage) {
    std::filesystem::create_symlink(folder.file("disc.iso"), folder.file("link.iso"));
    std::string error;
    EXPECT_NE(virtual_drive::openDrive(folder.file("link.iso"), error), nullptr) << error;
}

}  // namespace
}  // namespace vdrive_test
