/*
 * Checks the subcode decoder at three levels: splitting a raw record into channels, printing the
 * channels as text, and running on a file name. The first two tests build records bit by bit, so
 * they need no sample file.
 */
#include <gtest/gtest.h>

#include <string>

#include "scripted_manager.h"
#include "subdecode/subdecode.h"

namespace {

TEST(SubDecode, EachChannelTakesItsBit) {
    // Byte n set to bit 7 - c puts channel c's bit n in place.
    for (std::size_t c = 0; c < subdecode::CHANNEL_COUNT; ++c) {
        // First bit, a bit in the second byte, and last bit of a channel.
        for (std::size_t n : {std::size_t{0}, std::size_t{9}, std::size_t{95}}) {
            std::uint8_t record[subdecode::RECORD_SIZE] = {};
            record[n] = static_cast<std::uint8_t>(0x80u >> c);
            const auto channels = subdecode::deinterleave(record);
            for (std::size_t other = 0; other < subdecode::CHANNEL_COUNT; ++other)
                for (std::size_t k = 0; k < subdecode::CHANNEL_SIZE; ++k) {
                    // With c = 1 and n = 9, record[9] is 0x40 and only channels[1][1] may be set,
                    // to 0x80 >> 1 = 0x40.
                    const unsigned expected = other == c && k == n / 8 ? 0x80u >> (n % 8) : 0u;
                    EXPECT_EQ(channels[other][k], expected) << "channel " << other << " byte " << k;
                }
        }
    }
}

TEST(SubDecode, QOfLBA0RoundTrips) {
    // The Q of LBA 0 in track 1 of a data disc, with its CRC.
    const std::uint8_t q[12] = {0x41, 0x01, 0x01, 0, 0, 0, 0, 0, 0x02, 0, 0x28, 0x32};
    std::uint8_t record[subdecode::RECORD_SIZE] = {};
    // Q is bit 6 of each raw byte, highest bit first: 0x41 sets that bit in record[1] and
    // record[7].
    for (std::size_t n = 0; n < 96; ++n)
        if ((q[n / 8] >> (7 - n % 8)) & 1) record[n] |= 0x40;
    scripted::Capture out;
    subdecode::printRecord(subdecode::deinterleave(record), 0, out.file());
    const std::string text = out.text();
    EXPECT_NE(text.find("PACK   0(Q):41 01 01 00 00 00 00 00 02 00 28 32 \n"), std::string::npos);
}

TEST(SubDecode, MissingFileIsNamedAndFails) {
    scripted::TempFolder folder;
    scripted::Capture out;
    scripted::Capture err;
    EXPECT_EQ(subdecode::run("sector.sub", out.file(), err.file()), subdecode::FILE_UNREADABLE);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "-ERR: cannot open \"sector.sub\": No such file or directory\n");
}

}  // namespace
