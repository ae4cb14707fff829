/*
 * Checks the conversions between block addresses and minute, second, frame, and the reading of
 * big-endian address fields. A second has 75 frames and a minute 4500; apart from the no-offset
 * variant, 150 frames are added on the way to MSF and taken off on the way back.
 */
#include <gtest/gtest.h>

#include "scsi_transport/scsi_transport.h"

namespace {

struct MsfCase {
    int lba;
    int minute, second, frame;  // the int outputs
    std::uint8_t recordMinute, recordFrame;  // the record's low 8 bits
};

TEST(LbaToMsf, ConvertsWithTheOffsetOf150Frames) {
    // At -151 the sum is -1 frame, which stays negative in the int and becomes 0xFF in the record;
    // minute 256 becomes 0 there.
    const MsfCase cases[] = {
        {0, 0, 2, 0, 0, 0},           {-150, 0, 0, 0, 0, 0},       {75, 0, 3, 0, 0, 0},
        {74, 0, 2, 74, 0, 74},        {4500 - 150, 1, 0, 0, 1, 0}, {-151, 0, 0, -1, 0, 0xFF},
        {256 * 4500 - 150, 256, 0, 0, 0, 0},
    };
    for (const MsfCase& c : cases) {
        // -9 is no expected result, so an output left unwritten fails the test.
        int m = -9, s = -9, f = -9;
        const Msf msf = lbaToMSF(&m, &s, &f, c.lba);
        EXPECT_EQ(m, c.minute) << "LBA " << c.lba;
        EXPECT_EQ(s, c.second) << "LBA " << c.lba;
        EXPECT_EQ(f, c.frame) << "LBA " << c.lba;
        EXPECT_EQ(msf.minute, c.recordMinute) << "LBA " << c.lba;
        EXPECT_EQ(msf.second, static_cast<std::uint8_t>(c.second)) << "LBA " << c.lba;
        EXPECT_EQ(msf.frame, c.recordFrame) << "LBA " << c.lba;
    }
}

TEST(MsfToLba, InvertsTheConversion) {
    EXPECT_EQ(msfToLBA(0, 2, 0), 0);
    EXPECT_EQ(msfToLBA(0, 0, 0), -150);
    EXPECT_EQ(msfToLBA(0, 3, 0), 75);
    EXPECT_EQ(msfToLBA(79, 59, 74), 79 * 4500 + 59 * 75 + 74 - 150);
}

TEST(LbaToMsfNoOffset, CountsFramesFromZero) {
    int m, s, f;
    lbaToMSFNoOffset(&m, &s, &f, 0);
    EXPECT_EQ((std::array{m, s, f}), (std::array{0, 0, 0}));
    const Msf msf = lbaToMSFNoOffset(&m, &s, &f, 4500);
    EXPECT_EQ((std::array{m, s, f}), (std::array{1, 0, 0}));
    EXPECT_EQ(msf.minute, 1);
}

TEST(ReadBE32, ReadsMostSignificantByteFirstAsSigned) {
    const std::uint8_t value256[] = {0x00, 0x00, 0x01, 0x00};
    const std::uint8_t minusOne[] = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t high[] = {0x80, 0x00, 0x00, 0x01};
    EXPECT_EQ(readBE32(value256), 256);
    EXPECT_EQ(readBE32(minusOne), -1);
    // The top bit is the sign: this is -2147483647.
    EXPECT_EQ(readBE32(high), static_cast<int>(0x80000001u));
}

TEST(Be32LbaToMsf, ConvertsTheFieldAsAnLba) {
    const std::uint8_t minusOne[] = {0xFF, 0xFF, 0xFF, 0xFF};
    int m, s, f;
    const Msf msf = be32LBAToMSF(&m, &s, &f, minusOne);
    // -1 + 150 = 149 frames, which is 1 second and 74 frames.
    EXPECT_EQ((std::array{m, s, f}), (std::array{0, 1, 74}));
    EXPECT_EQ(msf.frame, 74);
}

}  // namespace
