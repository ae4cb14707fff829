#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "capture.h"
#include "discbrowser/discbrowser.h"
#include "fake_drive.h"
#include "iso_image.h"
#include "platform/test_seams.h"

namespace {

constexpr char HEADING[] = "start      size       name\n--------------------------\n";

// One row as the listing shows it: start and size left-aligned in ten
// columns, the name, and in the ISO 9660 mode blanks up to fourteen columns
// counted by the identifier's length (1 for "." and ".."), then the path in
// parentheses after a tab.
std::string isoRow(int start, int size, const std::string& name, const std::string& path) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%-10d|%-10d|", start, size);
    const std::size_t identifierLength = name == "." || name == ".." ? 1 : name.size();
    const std::string pad(identifierLength < 14 ? 14 - identifierLength : 0, ' ');
    return numbers + name + pad + "\t(" + path + ")\n";
}

std::string jolietRow(int start, int size, const std::string& name) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%-10d|%-10d|", start, size);
    return numbers + name + "\n";
}

iso::Bytes filled(std::size_t size, std::uint8_t value) { return iso::Bytes(size, value); }

// The test volume. Directories: ISO root 19, SUB 20, DEEP 21; Joliet root 22,
// SUB 23, DEEP 24. Files from 25 on in walk order, the empty one without a
// sector of its own.
iso::Node testTree() {
    using iso::directory;
    using iso::file;
    return directory("", {
        file("A;1", filled(10, 'a'), u"a"),
        file("AB;1", filled(2048, 'b'), u"ab"),
        file("LONGER_NAME_14;1", filled(0, 0), u"longer name \u00e9"),
        file("PCT%D%S;1", filled(3, 'p'), u"pct%d%s%n"),
        file(std::string("C\x07\x1F;1"), filled(1, 'c'), u"\u0414\u043e\u043c"),
        directory("SUB", {
            file("INNER.TXT;1", filled(5, 'i'), u"Inner.txt"),
            directory("DEEP", {file("X;1", filled(7, 'x'), u"\U0001F4BF")}, u"Deep"),
        }, u"Sub"),
    });
}

class Walker : public testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        platform::useVirtualTime();
        volume = iso::build(testTree(), true);
        fake::drive().putImage(volume.image);
    }
    void TearDown() override { platform::useRealTime(); }
    Captured list(int joliet) {
        return captured([&] { return listDirectory(device, 0, joliet); });
    }
    iso::Volume volume;
    char device[8] = "1.0";
};

TEST_F(Walker, IsoTreeDepthFirstWithPathColumn) {
    const Captured run = list(0);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(HEADING) +
                           isoRow(19, 2048, ".", "/root/") +
                           isoRow(19, 2048, "..", "/root/\x01") +
                           isoRow(25, 10, "A;1", "/root/A;1") +
                           isoRow(26, 2048, "AB;1", "/root/AB;1") +
                           isoRow(27, 0, "LONGER_NAME_14;1", "/root/LONGER_NAME_14;1") +
                           isoRow(27, 3, "PCT%D%S;1", "/root/PCT%D%S;1") +
                           isoRow(28, 1, "C\x07\x1F;1", "/root/C\x07\x1F;1") +
                           isoRow(20, 2048, "SUB", "/root/SUB") +
                           isoRow(20, 2048, ".", "/root/SUB/") +
                           isoRow(19, 2048, "..", "/root/SUB/\x01") +
                           isoRow(29, 5, "INNER.TXT;1", "/root/SUB/INNER.TXT;1") +
                           isoRow(21, 2048, "DEEP", "/root/SUB/DEEP") +
                           isoRow(21, 2048, ".", "/root/SUB/DEEP/") +
                           isoRow(20, 2048, "..", "/root/SUB/DEEP/\x01") +
                           isoRow(30, 7, "X;1", "/root/SUB/DEEP/X;1"));
}

TEST_F(Walker, RowsAreExactToTheByte) {
    const std::string out = list(0).out;
    EXPECT_NE(out.find("19        |2048      |.             \t(/root/)\n"), std::string::npos);
    EXPECT_NE(out.find("25        |10        |A;1           \t(/root/A;1)\n"), std::string::npos);
    EXPECT_NE(out.find("27        |0         |LONGER_NAME_14;1\t(/root/LONGER_NAME_14;1)\n"), std::string::npos);
}

TEST_F(Walker, JolietTreeFromTheNextDescriptorWithoutPathColumn) {
    const Captured run = list(1);
    EXPECT_EQ(run.out, std::string(HEADING) +
                           jolietRow(22, 2048, ".") +
                           jolietRow(22, 2048, "..") +
                           jolietRow(25, 10, "a") +
                           jolietRow(26, 2048, "ab") +
                           jolietRow(27, 0, "longer name \xE9") +
                           jolietRow(27, 3, "pct%d%s%n") +
                           jolietRow(28, 1, "\xD0\x94\xD0\xBE\xD0\xBC") +
                           jolietRow(23, 2048, "Sub") +
                           jolietRow(23, 2048, ".") +
                           jolietRow(22, 2048, "..") +
                           jolietRow(29, 5, "Inner.txt") +
                           jolietRow(24, 2048, "Deep") +
                           jolietRow(24, 2048, ".") +
                           jolietRow(23, 2048, "..") +
                           jolietRow(30, 7, "\xF0\x9F\x92\xBF"));
}

TEST_F(Walker, EveryDirectorySectorIsReadOnce) {
    list(0);
    EXPECT_EQ(fake::drive().log, (std::vector<std::string>{"read 1.0 16", "read 1.0 19", "read 1.0 20", "read 1.0 21"}));
}

TEST_F(Walker, UnreadableDescriptorPrintsNothing) {
    fake::drive().unreadable.insert(17);
    const Captured run = list(1);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(platform::pauseLog().size(), 5u);
}

TEST_F(Walker, UnreadableSubdirectoryIsSkippedAndTheParentGoesOn) {
    fake::drive().unreadable.insert(20);
    const std::string out = list(0).out;
    EXPECT_NE(out.find(isoRow(20, 2048, "SUB", "/root/SUB")), std::string::npos);
    EXPECT_EQ(out.find("INNER"), std::string::npos);
    EXPECT_EQ(fake::drive().reads(), 2 + 5);
}

// Lists the tree (joliet 0) or the Joliet tree (1) of an image on a fresh
// drive, with the given sectors unreadable.
Captured listImage(const iso::Bytes& image, int joliet, std::set<int> unreadable = {}) {
    fake::reset();
    platform::useVirtualTime();
    fake::drive().putImage(image);
    fake::drive().unreadable = std::move(unreadable);
    char device[] = "1.0";
    const Captured run = captured([&] { return listDirectory(device, 0, joliet); });
    platform::useRealTime();
    return run;
}

// A root directory whose records are given sector by sector.
Captured listRoot(const std::vector<iso::Bytes>& sectors, std::uint32_t dataLength) {
    iso::Bytes image;
    iso::put(image, 16, iso::volumeDescriptor(1, iso::record({0}, 19, dataLength, true)));
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        iso::put(image, 19 + static_cast<std::uint32_t>(i), sectors[i]);
    }
    return listImage(image, 0);
}

TEST(JolietName, CharactersUpToFFAreOneByteHigherOnesUTF8) {
    struct Case {
        std::u16string name;
        std::string shown;
    } cases[] = {
        {u"plain", "plain"},
        {u"\u00ff\u0100", "\xFF\xC4\x80"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\uffff", "\xEF\xBF\xBF"},
        {u"\U00010000", "\xF0\x90\x80\x80"},
        {std::u16string(1, char16_t{0xD800}) + u"x", "\xEF\xBF\xBDx"},  // lone high surrogate
        {std::u16string(1, char16_t{0xDC00}), "\xEF\xBF\xBD"},          // lone low surrogate
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        iso::Bytes image;
        iso::put(image, 17, iso::volumeDescriptor(2, iso::record({0}, 19, 2048, true)));
        iso::put(image, 19, iso::record(iso::ucs2(c.name), 30, 1, false));
        EXPECT_EQ(listImage(image, 1).out, HEADING + jolietRow(30, 1, c.shown));
    }
}

TEST(JolietName, TrailingOddByteIsDropped) {
    iso::Bytes image;
    iso::put(image, 17, iso::volumeDescriptor(2, iso::record({0}, 19, 2048, true)));
    iso::put(image, 19, iso::record({0, 'A', 0, 'B', 'C'}, 30, 1, false));
    EXPECT_EQ(listImage(image, 1).out, HEADING + jolietRow(30, 1, "AB"));
}

iso::Bytes concat(const std::vector<iso::Bytes>& parts) {
    iso::Bytes out;
    for (const iso::Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string fileRow(int start, const std::string& name) { return isoRow(start, 1, name, "/root/" + name); }

TEST(WalkerSectors, DirectoryOfSeveralSectorsEndsAtItsDataLength) {
    // 53 records of 38 bytes and one of 34 fill the first sector to its last
    // byte; the second ends with zeros; the third lies beyond the Data Length.
    const iso::Bytes one = iso::record(iso::bytes("ONE;1"), 40, 1, false);
    const iso::Bytes z = iso::record(iso::bytes("Z"), 43, 1, false);
    ASSERT_EQ(one.size(), 38u);
    ASSERT_EQ(z.size(), 34u);
    std::vector<iso::Bytes> first(53, one);
    first.push_back(z);
    const Captured run = listRoot({concat(first), iso::record(iso::bytes("TWO;1"), 41, 1, false),
                                   iso::record(iso::bytes("THREE;1"), 42, 1, false)},
                                  2 * 2048);
    std::string expected = HEADING;
    for (int i = 0; i < 53; ++i) expected += fileRow(40, "ONE;1");
    expected += isoRow(43, 1, "Z", "/root/Z") + fileRow(41, "TWO;1");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(fake::drive().log, (std::vector<std::string>{"read 1.0 16", "read 1.0 19", "read 1.0 20"}));
}

TEST(WalkerSectors, MalformedRecordsEndTheirSector) {
    const iso::Bytes good = iso::record(iso::bytes("OK;1"), 40, 1, false);
    ASSERT_EQ(good.size(), 38u);
    iso::Bytes shortRecord = good;
    shortRecord[0] = 33;  // shorter than 34
    iso::Bytes longIdentifier = good;
    longIdentifier[32] = 200;  // identifier longer than the record
    // 52 good records (1976 bytes), then one whose length would carry it 8
    // bytes past the end of the sector.
    std::vector<iso::Bytes> crossing(52, good);
    iso::Bytes last = good;
    last[0] = 80;
    last.resize(2048 - 52 * 38, 0);
    crossing.push_back(last);
    const Captured run = listRoot({concat({good, shortRecord, good}), concat({good, longIdentifier, good}), concat(crossing),
                                   concat({good})},
                                  4 * 2048);
    std::string expected = HEADING;
    for (int i = 0; i < 1 + 1 + 52 + 1; ++i) expected += fileRow(40, "OK;1");
    EXPECT_EQ(run.out, expected);
}

TEST(WalkerSectors, LaterSectorUnreadableKeepsTheRowsPrinted) {
    const iso::Bytes a = iso::record(iso::bytes("A;1"), 40, 1, false);
    iso::Bytes image;
    iso::put(image, 16, iso::volumeDescriptor(1, iso::record({0}, 19, 3 * 2048, true)));
    iso::put(image, 19, a);
    iso::put(image, 21, a);
    const Captured run = listImage(image, 0, {20});
    EXPECT_EQ(run.out, HEADING + fileRow(40, "A;1"));
    EXPECT_EQ(fake::drive().reads(), 2 + 5);
}

TEST(WalkerSectors, SubdirectoryNotBeyondTheCurrentSectorGetsItsRowOnly) {
    const Captured run = listRoot({concat({iso::record({0}, 19, 2048, true), iso::record(iso::bytes("LOW"), 18, 2048, true),
                                           iso::record(iso::bytes("SAME"), 19, 2048, true)})},
                                  2048);
    EXPECT_EQ(run.out, HEADING + isoRow(19, 2048, ".", "/root/") + isoRow(18, 2048, "LOW", "/root/LOW") +
                           isoRow(19, 2048, "SAME", "/root/SAME"));
    EXPECT_EQ(fake::drive().reads(), 2);
}

TEST(WalkerSectors, NumbersAboveTheSignedRangePrintAsSigned) {
    const Captured run = listRoot({iso::record(iso::bytes("BIG;1"), 0x80000000u, 0xFFFFFFFFu, false)}, 2048);
    EXPECT_EQ(run.out, HEADING + isoRow(-2147483647 - 1, -1, "BIG;1", "/root/BIG;1"));
}

TEST(WalkerSectors, IdentifierWithZeroByteEndsThePathText) {
    const iso::Bytes name{'N', 0, 'X'};
    const Captured run = listRoot({iso::record(name, 40, 1, false)}, 2048);
    EXPECT_EQ(run.out, std::string(HEADING) + "40        |1         |" + std::string("N\0X", 3) + std::string(11, ' ') + "\t(/root/N)\n");
}

TEST(WalkerHostile, ThousandLevelsStopAtTheDepthBound) {
    const Captured run = listImage(iso::chain(1000), 0);
    EXPECT_EQ(run.result, 1);
    // Root and MAX_DESCENT_DEPTH levels below it are read; each shows ".", ".." and "D".
    EXPECT_EQ(fake::drive().reads(), 1 + 1 + MAX_DESCENT_DEPTH);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2 + 3 * (MAX_DESCENT_DEPTH + 1));
    EXPECT_EQ(run.err, "-ERR: directory at LBA " + std::to_string(19 + MAX_DESCENT_DEPTH + 1) +
                           " lies deeper than 128 levels, not listed\a\n");
}

TEST(WalkerHostile, DeepChainInJolietModeStopsAlike) {
    iso::Bytes image = iso::chain(300);
    iso::put(image, 17, iso::volumeDescriptor(2, iso::record({0}, 19, 2048, true)));
    const Captured run = listImage(image, 1);
    EXPECT_EQ(fake::drive().reads(), 1 + 1 + MAX_DESCENT_DEPTH);
    EXPECT_NE(run.err.find("lies deeper than 128 levels"), std::string::npos);
}

TEST(WalkerHostile, DirectoryPointingToItselfAtAHigherLBAIsWalkedOncePerExtent) {
    const Captured run = listImage(iso::selfAtHigherLBA(60), 0);
    // Each of the 60 sectors is read at most twice (as a directory's first
    // and as its predecessor's second sector); the sector past the image
    // fails five times in each of those two roles.
    EXPECT_LE(fake::drive().reads(), 1 + 2 * 60 + 2 * 5);
    EXPECT_NE(run.err.find("reaches sector 20, listed already; the rest not listed"), std::string::npos);
}

std::size_t lines(const std::string& text, const std::string& containing = "") {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find(containing) != std::string::npos) ++count;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

// Every directory points one sector above itself and covers the rest of the
// disc: each sector is read and listed once, in either mode, however many
// directories cover it.
TEST(WalkerHostile, StairsOfDirectoriesCostOneReadAndOneListingPerSector) {
    constexpr int SECTORS = 300;
    constexpr int DEEPEST = 19 + MAX_DESCENT_DEPTH;  // the last directory walked by descent
    for (int joliet : {0, 1}) {
        const Captured run = listImage(iso::stairs(SECTORS, joliet != 0), joliet);
        EXPECT_EQ(fake::drive().reads(), 1 + SECTORS);
        EXPECT_EQ(lines(run.out), 2u + 3 * SECTORS);
        EXPECT_EQ(lines(run.out, "|."), std::size_t{2 * SECTORS});  // "." and ".." of each
        // Directories below the deepest reach the sector it already listed;
        // the deepest lists the rest, its UP records too deep to descend.
        EXPECT_EQ(lines(run.err, "listed already; the rest not listed"), std::size_t{MAX_DESCENT_DEPTH});
        EXPECT_EQ(run.err.find("-ERR: directory at LBA 18 reaches sector"), std::string::npos);
        EXPECT_NE(run.err.find("-ERR: directory at LBA " + std::to_string(DEEPEST - 1) + " reaches sector " +
                               std::to_string(DEEPEST) + ", listed already; the rest not listed\a\n"),
                  std::string::npos);
        EXPECT_EQ(lines(run.err, "lies deeper than 128 levels"), std::size_t{19 + SECTORS - DEEPEST});
        EXPECT_EQ(lines(run.err), std::size_t{MAX_DESCENT_DEPTH + 19 + SECTORS - DEEPEST});
    }
}

// The volume ends at 24 (its Volume Space Size): a directory whose Data
// Length runs past it stops there, and one that starts past it is not read.
TEST(WalkerHostile, NoWalkReadsPastTheVolumesEnd) {
    iso::Bytes image;
    iso::put(image, 16, iso::volumeDescriptor(1, iso::record({0}, 19, 10 * 2048, true)));
    iso::setVolumeSpace(image, 16, 24);
    iso::put(image, 19, iso::record(iso::bytes("FAR"), 500, 2048, true));
    iso::put(image, 40, iso::Bytes(2048, 0));
    const Captured run = listImage(image, 0);
    EXPECT_EQ(fake::drive().reads(), 1 + 5);  // 19 to 23
    EXPECT_EQ(run.out, std::string(HEADING) + "500       |2048      |FAR           \t(/root/FAR)\n");
    EXPECT_EQ(run.err,
              "-ERR: directory at LBA 500 lies past the volume's end (24 sectors), not listed\a\n"
              "-ERR: directory at LBA 19 runs past the volume's end (24 sectors); the rest not listed\a\n");
    EXPECT_TRUE(platform::pauseLog().empty());  // no read failed, none was retried
}

// A descriptor whose Volume Space Size halves disagree (or are zero) sets no
// end: the walk goes by the Data Length alone, as on a disc without one.
TEST(WalkerHostile, AnInconsistentVolumeSpaceSizeSetsNoEnd) {
    iso::Bytes image;
    iso::put(image, 16, iso::volumeDescriptor(1, iso::record({0}, 19, 3 * 2048, true)));
    iso::setVolumeSpace(image, 16, 20);
    image[16 * 2048 + 87] = 21;  // the big-endian half says 21
    iso::put(image, 21, iso::record(iso::bytes("F;1"), 30, 1, false));
    const Captured run = listImage(image, 0);
    EXPECT_EQ(fake::drive().reads(), 1 + 3);
    EXPECT_EQ(run.out, std::string(HEADING) + "30        |1         |F;1           \t(/root/F;1)\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
