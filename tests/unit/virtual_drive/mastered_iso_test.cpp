// An ISO 9660 + Joliet image mastered by xorriso, read through the drive:
// the volume descriptors where the file system puts them, the capacity and
// the lead-out from the image's size, and raw sectors whose EDC and ECC
// match those of the user data.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "disc/edc_ecc.h"
#include "disc/sector.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

TEST(MasteredIso, VolumeDescriptorsAndRawSectors) {
    if (std::system("command -v xorriso >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xorriso is not installed";
    }
    TempFolder folder;
    std::filesystem::create_directories(folder.file("tree/A/B"));
    folder.write("tree/A/B/FILE.TXT", "mastered\n");
    const std::string iso = folder.file("m.iso");
    const std::string command =
        "xorriso -as mkisofs -quiet -J -V MASTERED -o '" + iso + "' '" + folder.file("tree") + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto drive = open(iso);
    const auto sectors = static_cast<std::uint32_t>(std::filesystem::file_size(iso) / 2048);
    const Result capacity = run(*drive, {0x25});
    EXPECT_EQ(capacity.data[2] << 8 | capacity.data[3], static_cast<int>(sectors - 1));
    const Result pvd = run(*drive, {0x28, 0, 0, 0, 0, 16, 0, 0, 2, 0}, 4096);
    ASSERT_EQ(pvd.data.size(), 4096u);
    EXPECT_EQ(pvd.data[0], 1);
    EXPECT_EQ(std::string(pvd.data.begin() + 1, pvd.data.begin() + 6), "CD001");
    EXPECT_EQ(std::string(pvd.data.begin() + 40, pvd.data.begin() + 48), "MASTERED");
    EXPECT_EQ(pvd.data[2048], 2);  // the Joliet supplementary descriptor
    const Result raw = run(*drive, readCdCdb(16, 1, 0xF8), 2352);
    ASSERT_EQ(raw.data.size(), 2352u);
    std::vector<std::uint8_t> expected(2352);
    virtual_drive::writeSyncAndHeader(expected.data(), 16, 1);
    std::copy(pvd.data.begin(), pvd.data.begin() + 2048, expected.begin() + 16);
    virtual_drive::encodeMode1(expected.data());
    EXPECT_EQ(raw.data, expected);
}

}  // namespace
}  // namespace vdrive_test
