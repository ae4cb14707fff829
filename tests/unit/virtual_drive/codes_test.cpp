// The codes the synthesizer computes, checked against vectors of sectors and
// sub-channel mastered by independent tools.
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "disc/address.h"
#include "disc/disc.h"
#include "disc/edc_ecc.h"
#include "images/image_file.h"
#include "disc/sector.h"
#include "disc/subchannel.h"

namespace virtual_drive {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes at(const std::uint8_t* p, std::size_t n) { return Bytes(p, p + n); }

std::array<std::uint8_t, 2352> mode1Sector(std::int32_t lba, std::uint8_t (*user)(std::size_t)) {
    std::array<std::uint8_t, 2352> s{};
    writeSyncAndHeader(s.data(), lba, 1);
    for (std::size_t k = 0; k < 2048; ++k) {
        s[16 + k] = user(k);
    }
    encodeMode1(s.data());
    return s;
}

TEST(EdcEcc, Mode1SectorOfZerosAtLba0) {
    const auto s = mode1Sector(0, [](std::size_t) -> std::uint8_t { return 0; });
    EXPECT_EQ(at(&s[12], 4), (Bytes{0x00, 0x02, 0x00, 0x01}));
    EXPECT_EQ(at(&s[2064], 4), (Bytes{0xc5, 0x13, 0x68, 0x2b}));
    EXPECT_EQ(at(&s[2068], 8), Bytes(8, 0));
    EXPECT_EQ(at(&s[2076], 8), (Bytes{0x00, 0xf7, 0x00, 0xf5, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(at(&s[2248], 8), (Bytes{0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(at(&s[2348], 4), (Bytes{0x00, 0xc1, 0x00, 0x12}));
}

TEST(EdcEcc, Mode1SectorOfCountingBytesAtLba16) {
    const auto s = mode1Sector(16, [](std::size_t k) { return static_cast<std::uint8_t>(k % 256); });
    EXPECT_EQ(at(&s[2064], 4), (Bytes{0x5e, 0x93, 0x51, 0x92}));
    EXPECT_EQ(at(&s[2076], 8), (Bytes{0x42, 0x13, 0x28, 0x94, 0x21, 0x72, 0xd5, 0x86}));
    EXPECT_EQ(at(&s[2248], 8), (Bytes{0x46, 0xe9, 0x44, 0x86, 0xf1, 0x2a, 0xe2, 0x0b}));
    EXPECT_EQ(at(&s[2348], 4), (Bytes{0x89, 0x7c, 0x8e, 0x23}));
}

TEST(EdcEcc, EdcOfOddLengthsMatchesBytewiseCrc) {
    Bytes data(37);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    std::uint32_t crc = 0;  // bit by bit, reflected 8001801Bh
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xD8018001u : 0u);
        }
    }
    EXPECT_EQ(edc(data.data(), data.size()), crc);
}

TEST(EdcEcc, Mode2Form1ParityIgnoresTheHeader) {
    std::array<std::uint8_t, 2352> a{};
    writeSyncAndHeader(a.data(), 100, 2);
    a[24] = 0x5A;
    auto b = a;
    writeSyncAndHeader(b.data(), 200, 2);
    encodeMode2Form1(a.data());
    encodeMode2Form1(b.data());
    EXPECT_EQ(at(&a[2072], 280), at(&b[2072], 280));
    EXPECT_EQ(a[12], 0x00);
    EXPECT_EQ(a[13], 0x03);  // 00:03:25 is LBA 100, kept after the parity
}

TEST(QSubchannel, CrcCheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(qCrc(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCE3C);
}

Disc oneDataTrack(std::int32_t sectors) {
    Disc d;
    Track t;
    d.tracks.push_back(t);
    d.sessions.push_back(Session{1, 1, 1, sectors});
    EXPECT_EQ(finishDisc(d), "");
    return d;
}

TEST(QSubchannel, PositionOfLba0) {
    const Disc d = oneDataTrack(1000);
    const QFrame q = positionQ(d, 0);
    EXPECT_EQ(at(q.data(), 12), (Bytes{0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x28, 0x32}));
}

TEST(QSubchannel, PregapCountsDownToIndex1) {
    Disc d;
    Track audio;
    audio.mode = TrackMode::audio;
    audio.control = 0;
    audio.start = 0;
    d.tracks.push_back(audio);
    Track second = audio;
    second.number = 2;
    second.pregapStart = 1000;
    second.start = 1150;
    d.tracks.push_back(second);
    d.sessions.push_back(Session{1, 1, 2, 2000});
    ASSERT_EQ(finishDisc(d), "");
    const QFrame q = positionQ(d, 1149);
    EXPECT_EQ(at(q.data(), 10), (Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x17, 0x24}));
    EXPECT_EQ(at(positionQ(d, 1000).data(), 6), (Bytes{0x01, 0x02, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(at(positionQ(d, 1151).data(), 6), (Bytes{0x01, 0x02, 0x01, 0x00, 0x00, 0x01}));
    EXPECT_EQ(pFlag(d, 1149), 0xFF);
    EXPECT_EQ(pFlag(d, 1150), 0x00);
    EXPECT_TRUE(qCrcValid(q));
}

TEST(QSubchannel, McnAndIsrcFramesAtTheirCadence) {
    Disc d;
    Track audio;
    audio.mode = TrackMode::audio;
    audio.control = 0;
    audio.isrc = "USABC9912345";
    d.tracks.push_back(audio);
    d.sessions.push_back(Session{1, 1, 1, 1000});
    d.mcn = "0123456789012";
    ASSERT_EQ(finishDisc(d), "");
    const std::int32_t mcnLba = 200 + MCN_FRAME_PHASE - LBA_OFFSET;
    const QFrame mcn = synthesizedQ(d, mcnLba);
    EXPECT_EQ(at(mcn.data(), 10), (Bytes{0x02, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x20, 0x00, 0x00}));
    EXPECT_TRUE(qCrcValid(mcn));
    const QFrame isrc = synthesizedQ(d, 200 + ISRC_FRAME_PHASE - LBA_OFFSET);
    // U=25h S=23h A=11h B=12h C=13h as 6-bit codes, then 2 zero bits, then 9 9 1 2 3 4 5 and a zero nibble.
    EXPECT_EQ(at(isrc.data(), 10), (Bytes{0x03, 0x96, 0x34, 0x52, 0x4C, 0x99, 0x12, 0x34, 0x50, 0x50}));
    EXPECT_EQ(synthesizedQ(d, 1)[0], 0x01);
    int mcnFrames = 0;
    for (std::int32_t lba = 0; lba < 1000; ++lba) {
        mcnFrames += (synthesizedQ(d, lba)[0] & 0x0F) == 2 ? 1 : 0;
    }
    EXPECT_EQ(mcnFrames, 10);
}

TEST(QSubchannel, InterleaveAndDeinterleaveAreInverse) {
    std::array<std::uint8_t, 96> channels{};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        channels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    std::array<std::uint8_t, 96> raw{};
    interleave(channels.data(), raw.data());
    std::array<std::uint8_t, 96> back{};
    deinterleave(raw.data(), back.data());
    EXPECT_EQ(back, channels);
}

TEST(QSubchannel, RawFormPutsChannelBitsInPlace) {
    std::array<std::uint8_t, 96> channels{};
    channels[0] = 0x80;       // P bit 0
    channels[12 + 11] = 0x01;  // Q bit 95
    channels[7 * 12] = 0x80;   // W bit 0
    std::array<std::uint8_t, 96> raw{};
    interleave(channels.data(), raw.data());
    EXPECT_EQ(raw[0], 0x81);
    EXPECT_EQ(raw[95], 0x40);
    QFrame q{};
    q[11] = 0x01;
    std::array<std::uint8_t, 96> pq{};
    interleavePQ(0xFF, q, pq.data());
    EXPECT_EQ(pq[0], 0x80);
    EXPECT_EQ(pq[95], 0xC0);
}

}  // namespace
}  // namespace virtual_drive

namespace virtual_drive {
namespace {

TEST(ImageFileReads, AcrossBlocksAndNotPastTheEnd) {
    const std::string path = ::testing::TempDir() + "vdrive-image-file.bin";
    std::vector<std::uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string error;
    auto file = ImageFile::open(path, error);
    ASSERT_TRUE(file);
    std::vector<std::uint8_t> out(70000);
    ASSERT_TRUE(file->read(60000, out.data(), out.size()));  // spans two block boundaries
    EXPECT_EQ(out, std::vector<std::uint8_t>(bytes.begin() + 60000, bytes.begin() + 130000));
    std::vector<std::uint8_t> tail(50, 0xEE);
    ASSERT_TRUE(file->read(199950, tail.data(), tail.size()));
    EXPECT_EQ(tail[49], bytes[199999]);
    std::vector<std::uint8_t> past(100, 0xEE);
    EXPECT_FALSE(file->read(199950, past.data(), past.size()));  // a truncated image
    EXPECT_FALSE(file->read(300000, past.data(), past.size()));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace virtual_drive
