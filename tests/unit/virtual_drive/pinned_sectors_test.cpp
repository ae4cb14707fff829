// Whole raw sectors of every form the drive makes, each byte pinned by a
// source that shares no code with the drive's encoder: Mode 2 Form 1 and
// Form 2 sectors mastered by vcdimager (with their EDC and ECC), and Mode 1
// sectors checked against the definition of their codes (the EDC as a
// bit-by-bit CRC, every P and Q code word by its two syndromes), a checker
// that the mastered Form 1 sectors vouch for, since their P and Q parity is
// the same code over a zeroed header.
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disc/edc_ecc.h"
#include "disc/sector.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t RAW = 2352;

// ---- The codes by their definition ----

std::uint32_t bitwiseEdc(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0;  // polynomial 8001801Bh, reflected, no final inversion
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xD8018001u : 0u);
        }
    }
    return crc;
}

std::uint32_t storedEdc(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<std::uint32_t>(at[3]) << 24;
}

// x times alpha (2) in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t timesAlpha(std::uint8_t x) { return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1D : 0)); }

// Whether a code word c[0..n-1] (its two parity symbols last) has both
// syndromes zero: the sum of its symbols, and the sum of c[i] alpha^(n-1-i).
bool codeWordHolds(const std::vector<std::uint8_t>& c) {
    std::uint8_t sum = 0;
    std::uint8_t weighted = 0;
    for (const std::uint8_t symbol : c) {
        sum ^= symbol;
        weighted = static_cast<std::uint8_t>(timesAlpha(weighted) ^ symbol);
    }
    return sum == 0 && weighted == 0;
}

// The count of P and Q code words of a sector (bytes from 12 on, 1170 words
// of two bytes, each byte plane apart) whose syndromes are not zero.
// P: column n of the 24 x 43 words and its two parity words (26 symbols);
// Q: diagonal n, the words (43 n + 44 m) mod 1118 for m = 0..42, and its
// two parity words (45 symbols).
int brokenCodeWords(const std::uint8_t* sector) {
    const std::uint8_t* words = sector + 12;
    int broken = 0;
    for (std::size_t plane = 0; plane < 2; ++plane) {
        for (std::size_t n = 0; n < 43; ++n) {
            std::vector<std::uint8_t> p;
            for (std::size_t m = 0; m < 26; ++m) {
                p.push_back(words[2 * (43 * m + n) + plane]);
            }
            broken += codeWordHolds(p) ? 0 : 1;
        }
        for (std::size_t n = 0; n < 26; ++n) {
            std::vector<std::uint8_t> q;
            for (std::size_t m = 0; m < 43; ++m) {
                q.push_back(words[2 * ((43 * n + 44 * m) % 1118) + plane]);
            }
            q.push_back(words[2 * (1118 + n) + plane]);
            q.push_back(words[2 * (1118 + 26 + n) + plane]);
            broken += codeWordHolds(q) ? 0 : 1;
        }
    }
    return broken;
}

std::uint8_t bcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// What a whole Mode 1 sector of lba holding user must be, byte by byte.
void expectValidMode1(const Bytes& s, std::int32_t lba, const std::uint8_t* user) {
    ASSERT_EQ(s.size(), RAW);
    const Bytes sync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 12), sync);
    const int frames = lba + 150;
    EXPECT_EQ(Bytes(s.begin() + 12, s.begin() + 16),
              (Bytes{bcd(frames / 4500), bcd(frames / 75 % 60), bcd(frames % 75), 1}));
    EXPECT_EQ(Bytes(s.begin() + 16, s.begin() + 2064), Bytes(user, user + 2048));
    EXPECT_EQ(storedEdc(&s[2064]), bitwiseEdc(s.data(), 2064)) << "EDC of LBA " << lba;
    EXPECT_EQ(Bytes(s.begin() + 2068, s.begin() + 2076), Bytes(8, 0));
    EXPECT_EQ(brokenCodeWords(s.data()), 0) << "P and Q parity of LBA " << lba;
}

// ---- Sectors mastered by vcdimager ----

// A program stream of four packs of 2324 bytes, one sector each, whose video
// stream holds a sequence header, a GOP and an I picture: what vcdimager
// needs to lay a sequence item out.
Bytes tinyMpeg() {
    const Bytes pack{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
    const Bytes video{0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0x02, 0xCE, 0xE0, 0xA4,  // 352 x 240
                      0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00,                          // GOP
                      0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};                         // I picture
    Bytes out;
    for (int i = 0; i < 4; ++i) {
        const std::size_t room = 2324 - pack.size() - 6;
        Bytes packet = pack;
        packet.insert(packet.end(), {0x00, 0x00, 0x01, 0xE0, static_cast<std::uint8_t>(room >> 8),
                                     static_cast<std::uint8_t>(room & 0xFF), 0x0F});
        if (i == 0) {
            packet.insert(packet.end(), video.begin(), video.end());
        }
        packet.resize(2324, 0);
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return out;
}

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A video CD (an ISO 9660 track of Form 1 sectors with a file of 3000
// counting bytes, a track of Form 2 sectors), in raw sectors of 2352 bytes
// (name.bin, name.cue) and of 2336 (name-2336.bin, name-2336.cue).
struct MasteredVcd {
    TempFolder folder;
    Bytes raw;  // name.bin
    std::size_t sectors() const { return raw.size() / RAW; }
    const std::uint8_t* sector(std::size_t i) const { return raw.data() + i * RAW; }
    static bool isForm2(const std::uint8_t* s) { return (s[18] & 0x20) != 0; }
};

bool master(MasteredVcd& vcd) {
    if (std::system("command -v vcdimager >/dev/null 2>&1") != 0) {
        return false;
    }
    vcd.folder.writeBytes("t.mpg", tinyMpeg());
    Bytes counting(3000);
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    vcd.folder.writeBytes("f.dat", counting);
    for (const std::string form : {"", "-2336"}) {
        const std::string command = "cd '" + vcd.folder.path() +
                                    "' && vcdimager -q -T '2000-01-01 00:00:00' -t vcd2 --add-file=f.dat,F.DAT" +
                                    (form.empty() ? "" : " --sector-2336") + " -c 'vcd" + form + ".cue' -b 'vcd" +
                                    form + ".bin' t.mpg >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << command;
        }
    }
    vcd.raw = readAll(vcd.folder.file("vcd.bin"));
    return true;
}

#define MASTER_OR_SKIP(vcd)                           \
    MasteredVcd vcd;                                  \
    if (!master(vcd)) {                               \
        GTEST_SKIP() << "vcdimager is not installed"; \
    }                                                 \
    ASSERT_GT(vcd.sectors(), 300u)

TEST(PinnedSectors, EncoderRebuildsEveryMasteredForm1AndForm2Sector) {
    MASTER_OR_SKIP(vcd);
    std::size_t form1 = 0;
    std::size_t form2 = 0;
    for (std::size_t i = 0; i < vcd.sectors(); ++i) {
        const std::uint8_t* mastered = vcd.sector(i);
        const bool isForm2 = MasteredVcd::isForm2(mastered);
        const std::size_t kept = isForm2 ? 2348 : 2072;  // sync, header, subheader, user data
        Bytes s(mastered, mastered + kept);
        s.resize(RAW, 0xA5);
        if (isForm2) {
            virtual_drive::encodeMode2Form2(s.data());
        } else {
            virtual_drive::encodeMode2Form1(s.data());
        }
        ASSERT_EQ(s, Bytes(mastered, mastered + RAW)) << "sector " << i << (isForm2 ? ", Form 2" : ", Form 1");
        ++(isForm2 ? form2 : form1);
    }
    EXPECT_GT(form1, 100u);
    EXPECT_GT(form2, 100u);
}

// READ CD of each field a host may ask for (sync, header codes, user data,
// EDC and ECC), in Form 1 and Form 2 sectors, from the image in raw sectors
// and from the image without sync and header (2336 bytes a sector).
TEST(PinnedSectors, DriveAnswersTheMasteredSectorsWithAndWithoutTheirHeaders) {
    MASTER_OR_SKIP(vcd);
    struct Fields {
        std::uint8_t byte9;
        std::size_t from;
        std::size_t form1End;  // where the fields end in Form 1 and in Form 2
        std::size_t form2End;
    };
    const Fields cases[] = {
        {0xF8, 0, RAW, RAW},     // all of it
        {0x78, 12, RAW, RAW},    // header, subheader, user data, EDC and ECC
        {0x58, 16, RAW, RAW},    // subheader on
        {0x18, 24, RAW, RAW},    // user data, EDC and ECC
        {0x10, 24, 2072, 2348},  // user data
        {0x08, 2072, RAW, RAW},  // EDC and ECC (Form 2: the EDC)
        {0xB0, 0, 2072, 2348},   // sync, header, user data: no subheader
    };
    for (const std::string image : {"vcd.cue", "vcd-2336.cue"}) {
        auto drive = open(vcd.folder.file(image));
        for (std::size_t i = 0; i < vcd.sectors(); i += 7) {
            const std::uint8_t* mastered = vcd.sector(i);
            const bool isForm2 = MasteredVcd::isForm2(mastered);
            for (const Fields& f : cases) {
                const Result r = run(*drive, readCdCdb(static_cast<std::int32_t>(i), 1, f.byte9), RAW);
                Bytes expected(mastered + (isForm2 && f.from == 2072 ? 2348 : f.from),
                               mastered + (isForm2 ? f.form2End : f.form1End));
                if (f.byte9 == 0xB0) {  // sync and header, then the user data
                    expected = Bytes(mastered, mastered + 16);
                    expected.insert(expected.end(), mastered + 24, mastered + (isForm2 ? 2348 : 2072));
                }
                ASSERT_EQ(r.data, expected) << image << ", sector " << i << ", byte 9 " << int{f.byte9};
            }
        }
    }
}

// Form 1 and Form 2 sectors the drive makes from their user data alone (a
// TOC's MODE2_FORM1 and MODE2_FORM2 tracks): the subheader, EDC and parity
// it adds, against mastered sectors of the same subheader and user data.
// Their headers differ (other LBAs), which neither the EDC nor the parity of
// Mode 2 counts.
TEST(PinnedSectors, DriveMakesForm1AndForm2FromUserDataAsMastered) {
    MASTER_OR_SKIP(vcd);
    struct Form {
        Bytes subheader;
        std::size_t userData;
        std::vector<const std::uint8_t*> mastered;
        Bytes file;
    };
    Form forms[] = {{{0, 0, 0x08, 0, 0, 0, 0x08, 0}, 2048, {}, {}}, {{0, 0, 0x20, 0, 0, 0, 0x20, 0}, 2324, {}, {}}};
    for (std::size_t i = 0; i < vcd.sectors(); ++i) {
        const std::uint8_t* s = vcd.sector(i);
        for (Form& form : forms) {
            if (Bytes(s + 16, s + 24) == form.subheader) {
                form.mastered.push_back(s);
                form.file.insert(form.file.end(), s + 24, s + 24 + form.userData);
            }
        }
    }
    ASSERT_GT(forms[0].mastered.size(), 100u);
    ASSERT_GT(forms[1].mastered.size(), 100u);
    vcd.folder.writeBytes("form1.dat", forms[0].file);
    vcd.folder.writeBytes("form2.dat", forms[1].file);
    vcd.folder.write("forms.toc",
                     "CD_ROM_XA\nTRACK MODE2_FORM1\nDATAFILE \"form1.dat\"\n"
                     "TRACK MODE2_FORM2\nDATAFILE \"form2.dat\"\n");
    auto drive = open(vcd.folder.file("forms.toc"));
    std::int32_t lba = 0;
    for (const Form& form : forms) {
        for (const std::uint8_t* mastered : form.mastered) {
            const Result r = run(*drive, readCdCdb(lba, 1, 0xF8), RAW);
            ASSERT_EQ(r.data.size(), RAW) << "LBA " << lba;
            EXPECT_EQ(r.data[15], 2);
            ASSERT_EQ(Bytes(r.data.begin() + 16, r.data.end()), Bytes(mastered + 16, mastered + RAW)) << "LBA " << lba;
            ++lba;
        }
    }
}

TEST(PinnedSectors, CodeWordCheckerAgreesWithMasteredForm1Sectors) {
    MASTER_OR_SKIP(vcd);
    int checked = 0;
    for (std::size_t i = 0; i < vcd.sectors(); i += 3) {
        if (MasteredVcd::isForm2(vcd.sector(i))) {
            continue;
        }
        Bytes s(vcd.sector(i), vcd.sector(i) + RAW);
        std::fill(s.begin() + 12, s.begin() + 16, 0);  // the parity counts the header as zeros
        ASSERT_EQ(brokenCodeWords(s.data()), 0) << "sector " << i;
        s[2076 + i % 276] ^= 0x01;  // one wrong parity byte
        ASSERT_GT(brokenCodeWords(s.data()), 0) << "sector " << i;
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

// Mode 1 from an image of user data alone (the drive makes sync, header, EDC
// and ECC) and in a pregap no file stores (the drive makes all of it).
TEST(PinnedSectors, Mode1SectorsHoldEveryByteTheirCodesAsk) {
    TempFolder folder;
    const Bytes iso = isoBytes(40);
    folder.writeBytes("d.iso", iso);
    auto drive = open(folder.file("d.iso"));
    for (std::int32_t lba = 0; lba < 40; ++lba) {
        const Result r = run(*drive, readCdCdb(lba, 1, 0xF8), RAW);
        expectValidMode1(r.data, lba, &iso[static_cast<std::size_t>(lba) * 2048]);
    }
    folder.writeBytes("d.bin", iso);
    folder.write("gap.cue",
                 "FILE \"d.bin\" BINARY\n  TRACK 01 MODE1/2048\n    PREGAP 00:00:10\n    INDEX 01 00:00:00\n");
    auto gapDrive = open(folder.file("gap.cue"));
    const Bytes zeros(2048, 0);
    for (std::int32_t lba = 0; lba < 10; ++lba) {
        const Result r = run(*gapDrive, readCdCdb(lba, 1, 0xF8), RAW);
        expectValidMode1(r.data, lba, zeros.data());
    }
}

TEST(PinnedSectors, Mode1VectorsAreWholeValidSectors) {
    for (const std::int32_t lba : {0, 16, 269999}) {
        Bytes user(2048);
        for (std::size_t k = 0; k < user.size(); ++k) {
            user[k] = static_cast<std::uint8_t>(lba == 0 ? 0 : k * 31 + static_cast<std::size_t>(lba));
        }
        Bytes s(RAW, 0xA5);
        virtual_drive::writeSyncAndHeader(s.data(), lba, 1);
        std::copy(user.begin(), user.end(), s.begin() + 16);
        virtual_drive::encodeMode1(s.data());
        expectValidMode1(s, lba, user.data());
    }
}

}  // namespace
}  // namespace vdrive_test
