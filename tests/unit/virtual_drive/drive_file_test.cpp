// Drive files: identity, capability bits, bar code, ATIP and PMA, every
// fault (not ready, unreadable sectors, late answers, overridden answers,
// refused commands, recorded answers, read errors, CDB selectors), a drive
// without a disc, the trace, and bad files.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Makes drives from short drive files over one disc of 100 sectors of 2048 bytes, LBA 0 to 99.
// Each test opens its own, since the faults count commands and a drive keeps its sense and mode
// pages between them.
class DriveFile : public ::testing::Test {
protected:
    void SetUp() override { folder.writeBytes("disc.iso", isoBytes(100)); }
    std::shared_ptr<virtual_drive::Drive> drive(const std::string& text) {
        return open(folder.write("d" + std::to_string(count++) + ".drive", "image = disc.iso\n" + text));
    }
    TempFolder folder;
    int count = 0;
};

// CDBs that several tests send. Some have more bytes than the command needs: MODE SENSE(10), for
// one, is a 10-byte command given here as 12.
const std::vector<std::uint8_t> TUR = {0x00, 0, 0, 0, 0, 0};
// Allocation length FFh, 255 bytes, which is more than the plain 96-byte answer and leaves room
// for overrides that lengthen it.
const std::vector<std::uint8_t> INQUIRY = {0x12, 0, 0, 0, 0xFF, 0};
// Current values of mode page 2Ah. The answer has an 8-byte header before the page, so page byte n
// is answer byte 8 + n.
const std::vector<std::uint8_t> MODE_SENSE_2A = {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0};
const std::vector<std::uint8_t> DISC_INFO = {0x51, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0};

TEST_F(DriveFile, IdentityAndCapabilityBits) {
    auto d = drive("vendor = PLEXTOR\nproduct = CD-R   PX-W4012A\nrevision = 1.07\nvendor_specific = 04/05/02\n"
                   "read_bar_code = yes\nread_upc = no  # no MCN\nread_isrc = no\n");
    const Result inq = run(*d, INQUIRY);
    // INQUIRY has fixed fields: vendor 8 bytes, product 16, revision 4, vendor specific 20,
    // together bytes 8 to 55. A shorter text is filled up with blanks, as the last field shows
    // with 8 characters and 12 blanks.
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 56),
              "PLEXTOR CD-R   PX-W4012A1.0704/05/02            ");
    const Result page = run(*d, MODE_SENSE_2A);
    // Page byte 5 holds the reading abilities: bar code is bit 7, UPC bit 6, ISRC bit 5. 9Fh has
    // bar code set and the two others clear, as the file asks. The comment after "no" in the file
    // must not become part of the value.
    EXPECT_EQ(page.data[13], 0x9F);
    auto plain = drive("");
    // Without identity keys the drive still answers, with a default vendor.
    const Result teac = run(*plain, INQUIRY);
    EXPECT_EQ(std::string(teac.data.begin() + 8, teac.data.begin() + 12), "TEAC");
}

TEST_F(DriveFile, LongIdentityIsCut) {
    auto d = drive("vendor = ABCDEFGHIJ\nproduct = 0123456789ABCDEFGH\nrevision = 12345\n");
    const Result inq = run(*d, INQUIRY);
    // Each text is cut to its field, not refused: 10 characters to 8, 18 to 16 and 5 to 4.
    // Otherwise a long vendor would run into the product.
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 36), "ABCDEFGH0123456789ABCDEF1234");
}

TEST_F(DriveFile, BarCodeAtipAndPma) {
    auto e = drive("bar_code = 0123456789ABCDEF\n"
                   "atip = 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17\n"
                   "pma = 01 14 00 01 00 00 00 00 00 02 00\n");
    const Result info = run(*e, DISC_INFO);
    // Bit 6 says that the bar code in bytes 24 to 31 is valid. Without it a host would not look at
    // them.
    EXPECT_EQ(info.data[7], 0x60);
    EXPECT_EQ(Bytes(info.data.begin() + 24, info.data.begin() + 32),
              (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    // READ TOC format 4. The 24 bytes given follow a 4-byte header whose length field is 2 + 24 =
    // 26.
    const Result atip = run(*e, {0x43, 0, 4, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(atip.data.size(), 28u);
    EXPECT_EQ(Bytes(atip.data.begin(), atip.data.begin() + 5), (Bytes{0, 26, 0, 0, 0}));
    EXPECT_EQ(atip.data[27], 0x17);
    // Format 3, the PMA: the header and one descriptor of 11 bytes.
    const Result pma = run(*e, {0x43, 0, 3, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(pma.data.size(), 15u);
}

TEST_F(DriveFile, NotReadyForTheFirstCommands) {
    auto d = drive("not_ready = 2\n");
    EXPECT_EQ(run(*d, INQUIRY).reply.status, 0);  // INQUIRY does not count
    // NOT READY with 04h/01h means that the drive is becoming ready, which tells a host to try
    // again.
    const Result first = run(*d, TUR);
    EXPECT_EQ(first.key(), 0x02);
    EXPECT_EQ(first.asc(), 0x04);
    EXPECT_EQ(first.ascq(), 0x01);
    // REQUEST SENSE hands out the stored sense and does not use up one of the two refusals: the
    // READ CD after it is still refused, and the third counted command is the first to succeed.
    const Result sense = run(*d, {0x03, 0, 0, 0, 18, 0});
    EXPECT_EQ(sense.data[2], 0x02);
    EXPECT_EQ(sense.data[12], 0x04);
    EXPECT_EQ(run(*d, readCdCdb(16, 1, 0x10)).key(), 0x02);
    EXPECT_EQ(run(*d, TUR).reply.status, 0);
    EXPECT_EQ(run(*d, readCdCdb(16, 1, 0x10)).reply.status, 0);
}

TEST_F(DriveFile, NoMedium) {
    // The fixture's helper puts an image line first, so this file is written directly.
    auto d = open(folder.write("empty.drive", "medium = none\nvendor = TEAC\n"));
    const Result r = run(*d, TUR);
    EXPECT_EQ(r.key(), 0x02);
    // 3Ah is medium not present. Unlike the 04h/01h of a drive that is getting ready, waiting does
    // not help here.
    EXPECT_EQ(r.asc(), 0x3A);
    EXPECT_EQ(run(*d, INQUIRY).reply.status, 0);
    const Result page = run(*d, MODE_SENSE_2A);
    // Byte 2 of the mode header is the medium type; 70h stands for a closed drive with no disc.
    EXPECT_EQ(page.data[2], 0x70);
    // INQUIRY and MODE SENSE have succeeded since the refusal, and REQUEST SENSE still reports the
    // missing medium.
    const Result sense = run(*d, {0x03, 0, 0, 0, 18, 0});
    EXPECT_EQ(sense.data[12], 0x3A);
}

TEST_F(DriveFile, UnreadableSectors) {
    auto d = drive("unreadable = 20, 30-31\n");
    // Reads LBA 18 to 21. Sectors 18 and 19 arrive, the error is raised at 20, and the information
    // field names it, so a host knows where to go on.
    const Result r = run(*d, readCdCdb(18, 4, 0x10), 4 * 2048);
    EXPECT_EQ(r.key(), 0x03);
    EXPECT_EQ(r.asc(), 0x11);
    EXPECT_EQ(r.reply.sense[0], 0xF0);
    EXPECT_EQ(r.reply.sense[6], 20);
    EXPECT_EQ(r.data.size(), 2u * 2048);
    // 31 is the end of the range 30-31, which is inclusive; the next check shows that 32 is free.
    // READ(10) meets the same fault as READ CD.
    EXPECT_EQ(run(*d, {0x28, 0, 0, 0, 0, 31, 0, 0, 1, 0}).key(), 0x03);
    EXPECT_EQ(run(*d, readCdCdb(32, 1, 0x10)).reply.status, 0);
}

TEST_F(DriveFile, LateAnswers) {
    // "43#2" is the second READ TOC the drive gets, while a selector without a number applies to
    // each command with that operation code. The drive reports the delay in its reply, so the test
    // itself does not wait.
    auto d = drive("delay = 43#2 1500\ndelay = 00 200\n");
    EXPECT_EQ(run(*d, TUR).reply.delayMs, 200u);
    const std::vector<std::uint8_t> toc = {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0};
    EXPECT_EQ(run(*d, toc).reply.delayMs, 0u);
    EXPECT_EQ(run(*d, toc).reply.delayMs, 1500u);
    EXPECT_EQ(run(*d, toc).reply.delayMs, 0u);
    // With no selector at all, the delay is for any command.
    auto every = drive("delay = 900\n");
    EXPECT_EQ(run(*every, INQUIRY).reply.delayMs, 900u);
}

TEST_F(DriveFile, OverriddenAnswers) {
    // An override gives an offset and the bytes to lay over the engine's answer from there. The
    // first replaces bytes 0 and 1, and the 0Eh after them stays the engine's own.
    auto d = drive("override = 51 at 0 00 1F\noverride = 42#1 at 2 00 13\noverride = 5A at 8 AA\n");
    const Result info = run(*d, DISC_INFO);
    EXPECT_EQ(Bytes(info.data.begin(), info.data.begin() + 3), (Bytes{0x00, 0x1F, 0x0E}));
    const std::vector<std::uint8_t> mcn = {0x42, 0, 0x40, 2, 0, 0, 0, 1, 0, 0, 0, 0};
    // "42#1" touches the first answer. The second has the true length again: 14h, 20 bytes.
    EXPECT_EQ(run(*d, mcn).data[3], 0x13);
    EXPECT_EQ(run(*d, mcn).data[3], 0x14);
    EXPECT_EQ(run(*d, MODE_SENSE_2A).data[8], 0xAA);
    // Bytes past a short answer extend it.
    auto longer = drive("override = 12 at 100 41 42\n");
    const Result inq = run(*longer, INQUIRY);
    // The plain answer is 96 bytes. Two bytes at offset 100 make it 102, within the allocation
    // length of 255.
    EXPECT_EQ(inq.data.size(), 102u);
    EXPECT_EQ(inq.data[101], 0x42);
}

TEST_F(DriveFile, RefusedCommands) {
    // "*#1" is the first command of any kind, here TEST UNIT READY. "5A#2" counts MODE SENSE
    // alone, so the first of them succeeds, the second is refused and the third succeeds again.
    auto d = drive("fail = 5A#2 05 24 00\nfail = *#1 06 29 00\n");
    const Result first = run(*d, TUR);
    EXPECT_EQ(first.key(), 0x06);
    EXPECT_EQ(first.asc(), 0x29);
    EXPECT_EQ(run(*d, MODE_SENSE_2A).reply.status, 0);
    EXPECT_EQ(run(*d, MODE_SENSE_2A).asc(), 0x24);
    EXPECT_EQ(run(*d, MODE_SENSE_2A).reply.status, 0);
}

// A whole fixed-format sense is answered as given: response code F0h with
// its information field, its additional sense length, a length under 18;
// REQUEST SENSE then gives the same bytes.
TEST_F(DriveFile, RefusalsKeepTheWholeSenseGiven) {
    // Valid bit set, key 3, information 1234h, ASC 11h with qualifier 05h, and in the last three
    // bytes the sense-key specific field. Building the sense anew from key, ASC and ASCQ would
    // lose that last field.
    const std::vector<std::uint8_t> whole = {0xF0, 0x00, 0x03, 0x00, 0x00, 0x12, 0x34, 0x0A, 0x00,
                                             0x00, 0x00, 0x00, 0x11, 0x05, 0x00, 0x80, 0x01, 0x02};
    auto d = drive(
        "fail = 28 F0 00 03 00 00 12 34 0A 00 00 00 00 11 05 00 80 01 02\n"
        "fail = 15 70 00 05 00 00 00 00 06 00 00 00 00 20 00\n");
    // LBA 1234h is far past the 100 sectors of the disc. The answer is the sense given and not an
    // address error, so the refusal comes before the engine looks at the command.
    const Result read = run(*d, {0x28, 0, 0, 0, 0x12, 0x34, 0, 0, 1, 0}, 2048);
    EXPECT_EQ(read.reply.status, virtual_drive::STATUS_CHECK_CONDITION);
    EXPECT_EQ(std::vector<std::uint8_t>(read.reply.sense.begin(), read.reply.sense.begin() + 18), whole);
    EXPECT_EQ(read.reply.senseLength, 18);
    EXPECT_EQ(run(*d, {0x03, 0, 0, 0, 18, 0}, 18).data, whole);
    EXPECT_EQ(run(*d, {0x03, 0, 0, 0, 18, 0}, 18).data[2], 0x00);  // given once
    const Result select = runOut(*d, {0x15, 0x10, 0, 0, 0, 0}, {});
    // The additional length of 06h counts from byte 8: 8 + 6 = 14 bytes.
    EXPECT_EQ(select.reply.senseLength, 14);
    EXPECT_EQ(select.reply.sense[0], 0x70);
    EXPECT_EQ(select.reply.sense[7], 0x06);
    EXPECT_EQ((std::vector<std::uint8_t>{select.key(), select.asc(), select.ascq()}),
              (std::vector<std::uint8_t>{0x05, 0x20, 0x00}));
}

// A read error given as a whole sense answers it as given for each of its
// sectors, its length (here 22 bytes: additional sense length 0Eh) and
// information field included, and REQUEST SENSE after it too; the LBAs end
// at the first word a comma does not join to the next.
TEST_F(DriveFile, ReadErrorsKeepTheWholeSenseGiven) {
    // The information field says 14h, LBA 20. The case of LBA 23 expects the same bytes, so a
    // whole sense is not adjusted to the sector that failed.
    const Bytes whole = {0xF0, 0x00, 0x03, 0x00, 0x00, 0x00, 0x14, 0x0E, 0x00, 0x00, 0x00,
                         0x00, 0x11, 0x05, 0x00, 0x80, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 0xDD};
    // Its additional length of 0Ah would mean 18 bytes, but 14 are given and 14 come back. The
    // length is that of the bytes in the file and is not worked out from the field.
    const Bytes fourteen = {0x70, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
    auto d = drive(
        "read_error = 20 , 22-23 F0 00 03 00 00 00 14 0E 00 00 00 00 11 05 00 80 00 02 AA BB CC DD\n"
        "read_error = 30,31 70 00 03 00 00 00 00 0A 00 00 00 00 02 00\n"
        "read_error = 40 03 02 00\n");
    struct Case {
        std::int32_t lba;
        Bytes sense;
    };
    for (const Case& c : {Case{20, whole}, Case{23, whole}, Case{31, fourteen}}) {
        const Result r = run(*d, readCdCdb(c.lba, 1, 0x10), 2048);
        EXPECT_EQ(r.reply.status, virtual_drive::STATUS_CHECK_CONDITION) << c.lba;
        EXPECT_EQ(Bytes(r.reply.sense.begin(), r.reply.sense.begin() + r.reply.senseLength), c.sense) << c.lba;
        // Allocation length FCh is 252, the longest sense a drive file can give, so the answer is
        // not cut by the command.
        EXPECT_EQ(run(*d, {0x03, 0, 0, 0, 0xFC, 0}, 252).data, c.sense) << c.lba;
    }
    // From the three-byte form the drive builds the sense itself: 18 bytes with the valid bit set
    // and the failing LBA, 40, as information.
    const Result made = run(*d, {0x28, 0, 0, 0, 0, 40, 0, 0, 1, 0}, 2048);
    EXPECT_EQ(made.reply.senseLength, 18);
    EXPECT_EQ((Bytes{made.reply.sense[0], made.key(), made.asc(), made.reply.sense[6]}), (Bytes{0xF0, 0x03, 0x02, 40}));
    // 21 lies between the listed 20 and 22-23 and reads normally.
    EXPECT_EQ(run(*d, readCdCdb(21, 1, 0x10), 2048).reply.status, virtual_drive::STATUS_GOOD);
}

// A host error ends the command with no SCSI status, no sense and no data,
// before a refusal of the same command; REQUEST SENSE after it has nothing
// to tell; a selector by CDB leaves the command's other CDBs alone.
TEST_F(DriveFile, HostErrorsEndCommandsWithoutStatusOrSense) {
    // Operation code 42h has both faults, and the host error has to win. The second host error
    // names just the first 10 bytes of a 12-byte CDB; the bytes after them are not compared.
    auto d = drive("host_error = 42\nfail = 42 05 20 00\nhost_error = [B9 00 00 00 02 00 00 00 02 01]\n");
    const Result position = run(*d, {0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0}, 24);
    EXPECT_TRUE(position.reply.hostError);
    EXPECT_EQ(position.reply.status, 0);
    EXPECT_EQ(position.reply.senseLength, 0);
    EXPECT_EQ(position.reply.transferred, 0u);
    // The host error left no sense behind. Had the refusal also run, 05h/20h would be waiting
    // here.
    EXPECT_EQ(run(*d, {0x03, 0, 0, 0, 18, 0}, 18).data[2], 0x00);  // NO SENSE
    // READ CD MSF from 00:02:00 to 00:02:01, which is the one sector at LBA 0. Its last two bytes
    // are free, as the selector stops before them.
    EXPECT_TRUE(run(*d, {0xB9, 0, 0, 0, 2, 0, 0, 0, 2, 1, 0x10, 0}, 2048).reply.hostError);
    // The same command one frame later differs in bytes 5 and 8, so it does not match and delivers
    // LBA 1.
    const Result other = run(*d, {0xB9, 0, 0, 0, 2, 1, 0, 2, 2, 0x10, 0, 0}, 2048);  // 00:02:01
    EXPECT_FALSE(other.reply.hostError);
    EXPECT_EQ(other.reply.status, 0);
    EXPECT_EQ(other.data.size(), 2048u);
}

// At most 1,000,000 faults of all kinds together, each range of a line of
// sector faults counting as one: the line that passes the bound is named.
TEST_F(DriveFile, FaultCountIsBounded) {
    std::string ranges;
    // 999,999 entries, one below the bound. Neighbouring LBAs count separately and are not joined
    // into one range.
    for (int lba = 0; lba < 999999; ++lba) ranges += std::to_string(lba) + ",";
    // A comma at the end of a list is a bad value, so the last one has to go.
    ranges.pop_back();
    const std::string bound = "more than 1000000 faults; the drive file is refused";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"image = disc.iso\nunreadable = " + ranges + "\nfail = BE 03 11 00\n", ""},
        {"image = disc.iso\nunreadable = " + ranges + "\ndelay = 28 5\n\noverride = 43 at 0 00\n", ":5: " + bound},
        {"image = disc.iso\nunreadable = " + ranges + ",5,6\n", ":2: " + bound},
        // ranges of C2 errors, unstable sectors and sub-channel desync count too
        {"image = disc.iso\nunreadable = " + ranges + "\nsubchannel_desync = 1 2\nc2_errors = 3000000\n",
         ":4: " + bound},
        {"image = disc.iso\nunreadable = " + ranges + "\nread_error = 1000000 03 02 00\nanswer = [12] 00\n",
         ":4: " + bound},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = folder.write("many" + std::to_string(n++) + ".drive", c.text);
        std::string error;
        const auto d = virtual_drive::openDrive(path, error);
        if (c.message.empty()) {
            ASSERT_NE(d, nullptr) << error;
            // LBA 99 is the last sector of the disc. The list goes far past it, which is no fault
            // in the file, and the part that meets the disc works.
            EXPECT_EQ(run(*d, readCdCdb(99, 1, 0x10), 2048).key(), 0x03);
        } else {
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(error, path + c.message);
        }
    }
}

// A disc's PMA area is 1000 frames, one entry a frame: a longer PMA is
// refused with its line.
TEST_F(DriveFile, PmaPastWhatADiscHoldsIsRefused) {
    std::string descriptors;
    // One descriptor is 11 bytes, so 1000 of them make 11000 and the length field 11002, still
    // within its 16 bits.
    for (int i = 0; i < 1000; ++i) descriptors += "01 14 00 01 00 00 00 00 00 02 00 ";
    auto d = drive("pma = " + descriptors + "\n");
    ASSERT_NE(d, nullptr);
    const Result pma = run(*d, {0x43, 0, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0}, 0xFFFF);
    EXPECT_EQ(pma.data.size(), 4u + 11000);
    EXPECT_EQ(pma.data[0] << 8 | pma.data[1], 2 + 11000);
    // One descriptor more than the drive above was given. The blank second line shows that lines
    // are counted as they stand in the file.
    const std::string path = folder.write("long-pma.drive", "image = disc.iso\n\npma = " + descriptors + "01 14 00 01 00 00 00 00 00 02 00\n");
    std::string error;
    EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr);
    EXPECT_EQ(error, path + ":3: a PMA of 1001 descriptors; a disc holds 1000 at most");
}

TEST_F(DriveFile, RecordedAnswersReplayByTheirCdb) {
    // In brackets stand the CDB bytes to match, then the answer. ".." matches any value and stands
    // here for the allocation length, so one recording serves hosts that ask for different
    // amounts. A pattern shorter than the CDB leaves the other bytes open.
    auto d = drive(
        "answer = [12 00 00 .. .. 00] 05 80 00 32 05 41 42 43\n"
        "answer = [12 01 80 .. .. 00] 05 80 00 02 41 42\n"
        "answer = [52 01 00 00 00 01 00 .. .. 00] 00 06 01 01 00 00 00 00\n"
        "answer = [25] 00 00 02 3E 00 00 08 00\n"
        "answer = [1E]\n"
        "answer = [AD 00 00 00 00 00 00 00 .. .. 00 00] 00 02 00 00\n");
    // Cut to the allocation length the command asks for, whatever the receive area.
    EXPECT_EQ(run(*d, INQUIRY).data, (Bytes{0x05, 0x80, 0x00, 0x32, 0x05, 0x41, 0x42, 0x43}));
    // Asked for 5 bytes, the 8 recorded ones are cut to 5. In the next call the command asks for
    // 36 but the receive area has 4, so 4 arrive. The smaller of the two limits holds.
    EXPECT_EQ(run(*d, {0x12, 0, 0, 0, 5, 0}).data, (Bytes{0x05, 0x80, 0x00, 0x32, 0x05}));
    EXPECT_EQ(run(*d, {0x12, 0, 0, 0, 36, 0}, 4).data, (Bytes{0x05, 0x80, 0x00, 0x32}));
    // The same operation code with CDB bytes 01 80 picks the second recording, so the patterns are
    // told apart by more than the first byte.
    EXPECT_EQ(run(*d, {0x12, 1, 0x80, 0, 0xFF, 0}).data, (Bytes{0x05, 0x80, 0x00, 0x02, 0x41, 0x42}));
    // A recorded answer stands for the engine's own; another track is the engine's (no track 2).
    EXPECT_EQ(run(*d, {0x52, 1, 0, 0, 0, 1, 0, 0, 8, 0}).data, (Bytes{0, 6, 1, 1, 0, 0, 0, 0}));
    // Track 2 differs from the pattern in byte 5, so the request goes to the engine, which refuses
    // it as an invalid field.
    EXPECT_EQ(run(*d, {0x52, 1, 0, 0, 0, 2, 0, 0, 8, 0}).asc(), 0x24);
    // A command the engine does not have answers as recorded; another format does not match.
    EXPECT_EQ(run(*d, {0xAD, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0}).data, (Bytes{0, 2, 0, 0}));
    // Byte 7 is 1 where the pattern has 0. With no recording to answer, the engine refuses the
    // unknown operation code with ASC 20h.
    EXPECT_EQ(run(*d, {0xAD, 0, 0, 0, 0, 0, 0, 1, 0, 4, 0, 0}).asc(), 0x20);
    // The recording gives 023Eh = 574 as the last LBA, although the disc has 100 sectors. It is
    // replayed as it is, without a check against the image.
    EXPECT_EQ(run(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data, (Bytes{0, 0, 2, 0x3E, 0, 0, 8, 0}));
    // A pattern with no bytes after it is a recording of a command that succeeds and returns no
    // data.
    const Result none = run(*d, {0x1E, 0, 0, 0, 1, 0});
    EXPECT_EQ(none.reply.status, 0);
    EXPECT_TRUE(none.data.empty());
    // Other pages are the engine's own.
    EXPECT_EQ(run(*d, {0x12, 1, 0x00, 0, 0xFF, 0}).data[3], 3);
}

TEST_F(DriveFile, RefusalsAndDelaysByCdb) {
    // "#N" counts the commands of the pattern's operation code.
    auto d = drive(
        "fail = [43 00 04 00 00 00 00 .. .. 00] 05 24 00\ndelay = [43 00 00]#2 700\n"
        "answer = [43 00 04 00 00 00 00 .. .. 00] 00 02 00 00\n");
    // Fits the delay's pattern, which starts 43 00 00, but not the other two, which have 04 in
    // byte 2. The second of these commands is therefore late and none is refused.
    const std::vector<std::uint8_t> toc = {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0};
    EXPECT_EQ(run(*d, toc).reply.delayMs, 0u);
    EXPECT_EQ(run(*d, toc).reply.delayMs, 700u);
    EXPECT_EQ(run(*d, toc).reply.delayMs, 0u);
    EXPECT_EQ(run(*d, {0x43, 0, 4, 0, 0, 0, 0, 0x10, 0, 0}).asc(), 0x24);  // a refusal wins over an answer
    EXPECT_EQ(run(*d, {0x43, 2, 4, 0, 0, 0, 0, 0x10, 0, 0}).asc(), 0x24);  // the engine's own refusal
}

// Many overrides of several selectors, overlapping, some past the answer or
// the allocation length, and many delays: the answer is that of each
// override laid in the order given, the delay the longest, however the
// faults are grouped for the lookup.
TEST_F(DriveFile, OverridesOfManySelectorsLieInTheOrderGiven) {
    // A mix of operation code, any command, both with a number, and CDB patterns of two lengths.
    // All but the last fit the first INQUIRY; the second is fit by those without a number and by
    // "12#2".
    const char* selectors[] = {"12", "*", "12#1", "*#1", "[12 00 00 .. .. 00]", "[12 00]", "12#2"};
    struct Given {
        std::size_t selector;
        std::uint32_t offset;
        Bytes bytes;
    };
    // A fixed seed: the same faults are made on each run, so a failure can be repeated.
    std::mt19937 random(11);
    std::vector<Given> given;
    std::ostringstream text;
    std::uint32_t longest[2] = {0, 0};  // the first and second INQUIRY's delay
    for (int i = 0; i < 400; ++i) {
        // Offsets go up to 279, past the allocation length of 255, so some overrides must have no
        // effect at all. Others start inside and run over the end, having up to 40 bytes.
        Given g{random() % std::size(selectors), static_cast<std::uint32_t>(random() % 280), {}};
        g.bytes.resize(1 + random() % 40);
        text << "override = " << selectors[g.selector] << " at " << g.offset;
        for (std::uint8_t& b : g.bytes) {
            b = static_cast<std::uint8_t>(random());
            // A blank, two digits and the ending zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", b);
            text << hex;
        }
        text << "\n";
        const std::uint32_t ms = static_cast<std::uint32_t>(random() % 5000);
        text << "delay = " << selectors[g.selector] << " " << ms << "\n";
        // Works out apart from the drive which of the two INQUIRYs a selector fits: one without
        // "#" fits both, one with it has to end in the digit n. The longest delay of those that
        // fit is expected, not the last or the sum.
        for (unsigned n = 1; n <= 2; ++n) {
            const std::string which = selectors[g.selector];
            if (which.find('#') == std::string::npos || which.back() == static_cast<char>('0' + n)) {
                longest[n - 1] = std::max(longest[n - 1], ms);
            }
        }
        given.push_back(std::move(g));
    }
    // Has no faults, and supplies the untouched answer over which the test lays the overrides
    // itself.
    auto plain = drive("");
    auto d = drive(text.str());
    // The drive has to get exactly two INQUIRYs and nothing before them. Any other command would
    // use up the "*#1" faults.
    for (unsigned n = 1; n <= 2; ++n) {
        Result want = run(*plain, INQUIRY);  // 96 bytes in an area of 255
        // Opens the answer out to the allocation length as a work area. How much of it counts is
        // kept in written.
        want.data.resize(255);
        std::size_t written = 96;
        for (const Given& g : given) {
            const std::string which = selectors[g.selector];
            // Leaves out overrides for the other INQUIRY and those that start at or past the
            // allocation length, which must not lengthen the answer.
            if ((which.find('#') != std::string::npos && which.back() != static_cast<char>('0' + n)) ||
                g.offset >= 255) {
                continue;
            }
            // The part past the allocation length is lost: 40 bytes at offset 240 leave 15.
            const std::size_t moved = std::min<std::size_t>(g.bytes.size(), 255 - g.offset);
            // A gap between the answer so far and the override is zeros. With 96 bytes written and
            // an offset of 100, bytes 96 to 99 are 0.
            if (g.offset > written) std::fill(want.data.begin() + written, want.data.begin() + g.offset, 0);
            std::copy_n(g.bytes.begin(), moved, want.data.begin() + g.offset);
            // An override inside the answer must not shorten it, hence the larger of the two ends.
            written = std::max(written, g.offset + moved);
        }
        want.data.resize(written);
        const Result got = run(*d, INQUIRY);
        EXPECT_EQ(got.data, want.data) << "INQUIRY " << n;
        EXPECT_EQ(got.reply.delayMs, longest[n - 1]) << "INQUIRY " << n;
    }
}

TEST_F(DriveFile, ReadErrorsGiveTheirSense) {
    auto d = drive("read_error = 20, 30-31 05 64 00\nread_error = 40 03 02 00\n");
    // As with unreadable sectors, LBA 18 and 19 are delivered and the information field names 20.
    // Here the key, ASC and ASCQ come from the file, so the error need not be a medium error.
    const Result r = run(*d, readCdCdb(18, 4, 0x10), 4 * 2048);
    EXPECT_EQ(r.key(), 0x05);
    EXPECT_EQ(r.asc(), 0x64);
    EXPECT_EQ(r.reply.sense[6], 20);
    EXPECT_EQ(r.data.size(), 2u * 2048);
    EXPECT_EQ(run(*d, {0x28, 0, 0, 0, 0, 31, 0, 0, 1, 0}).asc(), 0x64);
    EXPECT_EQ(run(*d, readCdCdb(40, 1, 0x10)).asc(), 0x02);
    EXPECT_EQ(run(*d, readCdCdb(32, 1, 0x10)).reply.status, 0);
}

// A recovered error (sense key 1) delivers its sector; mode page 01h says
// whether it is reported: PER clear, never; PER set, at the end of the
// transfer naming the last recovered sector; PER and DTE set, with the
// transfer ending at the recovered sector.
TEST_F(DriveFile, RecoveredErrorsDeliverTheSectorAndReportAsPageOneAsks) {
    // Key 1 for LBA 21 and 23 is a recovered error. Key 3 at LBA 30 is a real one, kept outside
    // the sectors 20 to 24 that the table of cases reads.
    auto d = drive("read_error = 21, 23 01 17 01\nread_error = 30 03 11 00\n");
    const Bytes iso = isoBytes(100);
    const Bytes sectors(iso.begin() + 20 * 2048, iso.begin() + 25 * 2048);  // LBA 20-24
    const Bytes read10 = {0x28, 0, 0, 0, 0, 20, 0, 0, 5, 0};
    const Bytes readCd = readCdCdb(20, 5, 0x10);
    // MODE SELECT(10) with 20 bytes: an 8-byte header and page 01h of 12. Its byte 2 holds PER
    // (04h) and DTE (02h). The setting stays with the drive until the next select, so each case
    // sets it first.
    auto selectPage1 = [&](std::uint8_t byte2) {
        const Bytes page = {0, 0x0A, 0, 0, 0, 0, 0, 0, 0x01, 0x0A, byte2, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
        return runOut(*d, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 20, 0}, page).reply.status;
    };
    struct Case {
        std::uint8_t page1Byte2;
        bool reported;
        std::size_t sectors;  // transferred
        std::uint8_t info;    // the LBA named
    };
    // With PER alone all 5 sectors come and LBA 23 is named, the last recovered one. With DTE too
    // the transfer ends at 21, and since that sector is good it is delivered: 20 and 21, two
    // sectors. DTE without PER has no effect here.
    for (const Case& c :
         {Case{0x00, false, 5, 0}, Case{0x04, true, 5, 23}, Case{0x06, true, 2, 21}, Case{0x02, false, 5, 0}}) {
        ASSERT_EQ(selectPage1(c.page1Byte2), 0) << int{c.page1Byte2};
        // READ(10) and READ CD must follow the mode page alike.
        for (const Bytes& cdb : {read10, readCd}) {
            const Result r = run(*d, cdb, 5 * 2048);
            EXPECT_EQ(r.data, Bytes(sectors.begin(), sectors.begin() + static_cast<std::ptrdiff_t>(c.sectors * 2048)))
                << int{c.page1Byte2} << " " << int{cdb[0]};
            if (c.reported) {
                EXPECT_EQ(r.reply.status, virtual_drive::STATUS_CHECK_CONDITION);
                EXPECT_EQ((Bytes{r.reply.sense[0], r.key(), r.asc(), r.ascq(), r.reply.sense[6]}),
                          (Bytes{0xF0, 0x01, 0x17, 0x01, c.info}))
                    << int{c.page1Byte2} << " " << int{cdb[0]};
            } else {
                EXPECT_EQ(r.reply.status, virtual_drive::STATUS_GOOD) << int{c.page1Byte2} << " " << int{cdb[0]};
            }
        }
    }
    // report_recovered sets PER as the drive starts: current and default values.
    auto reporting = drive("read_error = 21 01 17 01\nreport_recovered = yes\n");
    const Result r21 = run(*reporting, read10, 5 * 2048);
    // The default PER bit takes effect without a MODE SELECT. The read succeeds in full and still
    // ends in a check condition that names LBA 21.
    EXPECT_EQ((Bytes{r21.key(), r21.reply.sense[6]}), (Bytes{0x01, 21}));
    EXPECT_EQ(r21.data, sectors);
    // 01h asks for the current values of page 1, 81h for the defaults. If just the current ones
    // had PER, a host that restores the defaults would turn the reports off.
    for (const int control : {0x01, 0x81}) {
        const Result page = run(*reporting, {0x5A, 0, control, 0, 0, 0, 0, 0, 20, 0}, 20);
        EXPECT_EQ(Bytes(page.data.begin() + 8, page.data.begin() + 12), (Bytes{0x01, 0x0A, 0x04, 0x10})) << control;
    }
    // An unrecovered error ends the transfer with its own sense, whatever PER says.
    ASSERT_EQ(selectPage1(0x04), 0);
    // Reads LBA 28 to 30. The two good sectors come first, then the error of LBA 30 with key 3.
    const Result r = run(*d, {0x28, 0, 0, 0, 0, 28, 0, 0, 3, 0}, 3 * 2048);
    EXPECT_EQ((Bytes{r.key(), r.asc(), r.reply.sense[6]}), (Bytes{0x03, 0x11, 30}));
    EXPECT_EQ(r.data.size(), 2u * 2048);
}

// Whatever selects a recorded answer, it is cut to the allocation length of
// the command's CDB, and to the receive area.
TEST_F(DriveFile, RecordedAnswersAreCutToTheAllocationLength) {
    // Byte i has the value i, so a wrong start or a shifted copy shows up, not just a wrong
    // length.
    Bytes inquiry(96);
    for (std::size_t i = 0; i < inquiry.size(); ++i)
        inquiry[i] = static_cast<std::uint8_t>(i);
    std::string hex;
    // The values end at 95, so the high digit is at most 5 and to_string gives one character.
    // Larger bytes would need the hex table for both digits.
    for (const std::uint8_t b : inquiry)
        hex += " " + std::to_string(b / 16) + "0123456789ABCDEF"[b % 16];
    // The ways to name the command: operation code with and without 0x, any command, a pattern of
    // one byte, and a full pattern. The cut must not depend on which was used.
    for (const std::string selector : {"12", "0x12", "*", "[12]", "[12 00 00 .. .. 00]"}) {
        auto d = drive("answer = " + selector + hex + "\n");
        struct Case {
            Bytes cdb;
            std::uint32_t area;
            std::size_t moved;
        };
        // INQUIRY's allocation length is CDB bytes 3 and 4. Zero asks for nothing and still
        // succeeds, and 01 00 is 256, which gives all 96; looking at byte 4 alone would give none.
        // The last case is limited by the receive area of 10.
        for (const Case& c : {Case{{0x12, 0, 0, 0, 96, 0}, 65535, 96}, Case{{0x12, 0, 0, 0, 0, 0}, 65535, 0},
                              Case{{0x12, 0, 0, 0, 36, 0}, 65535, 36}, Case{{0x12, 0, 0, 1, 0, 0}, 65535, 96},
                              Case{{0x12, 0, 0, 0, 96, 0}, 10, 10}}) {
            const Result r = run(*d, c.cdb, c.area);
            EXPECT_EQ(r.reply.status, 0) << selector;
            EXPECT_EQ(r.data, Bytes(inquiry.begin(), inquiry.begin() + static_cast<std::ptrdiff_t>(c.moved)))
                << selector << " " << int{c.cdb[4]};
        }
    }
    // A command without an allocation length: the receive area alone.
    auto d = drive("answer = 25 00 00 00 63 00 00 08 00 FF\n");
    // READ CAPACITY has no allocation length in its CDB. Nine bytes are recorded and the area
    // takes 8, so the FFh at the end is dropped.
    EXPECT_EQ(run(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).data, (Bytes{0, 0, 0, 0x63, 0, 0, 8, 0}));
}

TEST_F(DriveFile, TraceLogsEveryCommand) {
    const std::string log = folder.file("trace.log");
    // The variable belongs to the whole process and has to be unset again, or later tests would
    // write to this log too.
    setenv("VDRIVE_TRACE", log.c_str(), 1);
    auto d = drive("");
    run(*d, readCdCdb(16, 1, 0x10), 2048);
    // A command that the engine refuses, to see the sense in the log: key, ASC and ASCQ follow the
    // status on failure.
    run(*d, {0x1D, 0, 0, 0, 0, 0}, 0);
    unsetenv("VDRIVE_TRACE");
    // Sent after the variable is unset. The text expected below has no line for it, so tracing
    // ends with the variable even for a drive that has already traced.
    run(*d, TUR);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The CDB is written as 12 bytes, with shorter ones filled up with zeros: the second command
    // has 6.
    EXPECT_EQ(text.str(),
              "test BE 00 00 00 00 10 00 00 01 10 00 00 len=2048 dir=in status=00\n"
              "test 1D 00 00 00 00 00 00 00 00 00 00 00 len=0 dir=in status=02 sense=05/20/00\n");
}

// A trace that is no regular file is refused by name, once, and never waited
// on: a FIFO without a reader would hold the first command for ever.
TEST_F(DriveFile, TraceThatIsNoRegularFileIsRefusedByName) {
    // Nothing opens this FIFO for reading. Opening it for writing in the ordinary way would block,
    // and the test would hang instead of failing.
    const std::string fifo = folder.file("trace.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = folder.file("trace.dir");
    std::filesystem::create_directory(dir);
    const std::pair<std::string, const char*> cases[] = {{fifo, "a FIFO"}, {dir, "a folder"}};
    for (const auto& [path, kind] : cases) {
        // A new drive for each path. The two commands that follow share it, and the message is
        // expected once for both.
        auto d = drive("");
        setenv("VDRIVE_TRACE", path.c_str(), 1);
        // The capture spans both commands, so a second message would show up in the comparison.
        // The commands themselves have to succeed: a bad trace path must not disturb the drive.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(*d, TUR).reply.status, 0);
        EXPECT_EQ(run(*d, TUR).reply.status, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv("VDRIVE_TRACE");
        EXPECT_EQ(err, "-ERR: VDRIVE_TRACE: " + path + ": " + kind + ", not a regular file; no command traced there\n");
    }
}

// n bytes of zeros in hex, each after a blank.
std::string zeroBytes(int n) {
    // Used to build a sense that is too long: 13 bytes written out and 240 zeros make 253, one
    // more than the 252 allowed.
    std::string out;
    for (int i = 0; i < n; ++i)
        out += " 00";
    return out;
}

TEST_F(DriveFile, BadFilesNameTheLine) {
    // The text is the whole drive file with its image line, so the line numbers in the messages
    // count from there.
    struct Case {
        std::string text;
        const char* message;
    };
    // Each text has one fault. Values are refused whole, not read up to the fault: a list that
    // ends in a comma, a plus sign where none is allowed, a byte of one digit. Overlapping sector
    // faults are refused too, in either order of the two lines, and the message names the earlier
    // line.
    const Case cases[] = {
        {"image = disc.iso\nspeed = 4\n", ":2: unknown key \"speed\""},
        {"image = disc.iso\nnonsense\n", ":2: expected \"key = value\""},
        {"image = disc.iso\nread_bar_code = maybe\n", ":2: bad value for read_bar_code: \"maybe\""},
        {"image = disc.iso\nbar_code = 01 02\n", ":2: bad value for bar_code"},
        {"image = disc.iso\nunreadable = 5-2\n", ":2: bad value for unreadable"},
        {"image = disc.iso\ndelay = XY 100\n", ":2: bad value for delay"},
        {"image = disc.iso\noverride = 51 0 00\n", ":2: bad value for override"},
        {"image = disc.iso\nfail = 5A 00 24 00\n", ":2: bad value for fail"},
        {"image = disc.iso\nfail = 5A 72 00 05 00 00 00 00 0A 00 00 00 00 24 00\n",
         ":2: bad value for fail"},  // descriptor format
        {"image = disc.iso\nfail = 5A 70 00 00 00 00 00 00 0A 00 00 00 00 24 00\n",
         ":2: bad value for fail"},                                                                          // no key
        {"image = disc.iso\nfail = 5A 70 00 05 00 00 00 00 0A 00 00 00 00 24\n", ":2: bad value for fail"},  // 13 bytes
        {"image = disc.iso\nfail = 5A 70 00 05 00 00 00 00 F4 00 00 00 00 24" + zeroBytes(240) + "\n",
         ":2: bad value for fail"},  // 253 bytes
        {"image = disc.iso\nread_error = 5 70 00 05 00 00 00 00 F4 00 00 00 00 24" + zeroBytes(240) + "\n",
         ":2: bad value for read_error"},
        {"image = disc.iso\nread_error = 5 72 00 05 00 00 00 00 0A 00 00 00 00 24 00\n",
         ":2: bad value for read_error"},  // descriptor format
        {"image = disc.iso\nread_error = 5, 70 00 05 00 00 00 00 0A 00 00 00 00 24 00\n",
         ":2: bad value for read_error"},
        {"image = disc.iso\nnot_ready = -1\n", ":2: bad value for not_ready"},
        {"image = disc.iso\nanswer = [12 00 00 .. .. 00 05\n", ":2: bad value for answer"},
        {"image = disc.iso\nanswer = [.. 00] 05\n", ":2: bad value for answer"},
        {"image = disc.iso\nanswer = [] 05\n", ":2: bad value for answer"},
        {"image = disc.iso\nanswer = [12 0] 05\n", ":2: bad value for answer"},
        {"image = disc.iso\nanswer = [00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00] 05\n",
         ":2: bad value for answer"},
        {"image = disc.iso\nanswer = [12] 0\n", ":2: bad value for answer"},
        {"image = disc.iso\nfail = [12]#0 05 24 00\n", ":2: bad value for fail"},
        {"image = disc.iso\nread_error = 20 05 64\n", ":2: bad value for read_error"},
        {"image = disc.iso\nhost_error = 42 05 20 00\n",
         ":2: bad value for host_error: \"42 05 20 00\" (SELECTOR: an operation code, * or a CDB in brackets, and "
         "nothing after it)"},
        {"image = disc.iso\nhost_error = \n", ":2: bad value for host_error"},
        {"image = disc.iso\nread_error = 05 64 00\n", ":2: bad value for read_error"},
        {"image = disc.iso\nread_error = 20 00 64 00\n", ":2: bad value for read_error"},
        {"image = disc.iso\nread_error = -151 03 02 00\n", ":2: bad value for read_error"},
        {"image = disc.iso\nread_error = 20, 30-31 05 64 00\n\nread_error = 31-40 03 02 00\n",
         ":4: read_error 31-40 overlaps read_error 30-31 on line 2"},
        {"image = disc.iso\nread_error = 20 05 64 00\nunreadable = 10-20\n",
         ":3: unreadable 10-20 overlaps read_error 20 on line 2"},
        {"image = disc.iso\nunreadable = 5-9\nread_error = 9 03 02 00\n",
         ":3: read_error 9 overlaps unreadable 5-9 on line 2"},
        {"image = \n", ":1: bad value for image"},
        // what is not a value, with what the value should be
        {"image = disc.iso\nunreadable = 5,\n",
         ":2: bad value for unreadable: \"5,\" (LBAs and ranges from -150 on, separated by commas: 16, 20-25)"},
        {"image = disc.iso\nunreadable = +5\n",
         ":2: bad value for unreadable: \"+5\" (LBAs and ranges from -150 on, separated by commas: 16, 20-25)"},
        {"image = disc.iso\nnot_ready = +5\n",
         ":2: bad value for not_ready: \"+5\" (a count of commands from 0 to 1000000)"},
        {"image = disc.iso\nfail = 28 03 110 0\n",
         ":2: bad value for fail: \"28 03 110 0\" (SELECTOR KEY ASC ASCQ: the sense as three hex bytes of two digits, "
         "the key from 01 to 0F, or the whole fixed-format sense, 14 to 252 bytes from 70, 71, F0 or F1 on)"},
        {"image = disc.iso\nread_error = 7 0,3 11 00\n",
         ":2: bad value for read_error: \"7 0,3 11 00\" (LBAS KEY ASC ASCQ: LBAs and ranges separated by commas, then "
         "the sense as three hex bytes, or the whole fixed-format sense, 14 to 252 bytes from 70, 71, F0 or F1 on)"},
        {"image = disc.iso\nbar_code = 01 02 03 04 05 06 07 0 8\n",
         ":2: bad value for bar_code: \"01 02 03 04 05 06 07 0 8\" (8 hex bytes of two digits each)"},
        {"image = disc.iso\nfail = [28 00 .. .. 00 00 00 00 01 00] 03 11 00\n",
         ":2: bad value for fail: \"[28 00 .. .. 00 00 00 00 01 00] 03 11 00\" (\"..\" stands only for a byte of the "
         "allocation length: 28h has none)"},
        {"image = disc.iso\nanswer = [43 00 .. 00 00 00 00 .. .. 00] 00\n",
         ":2: bad value for answer: \"[43 00 .. 00 00 00 00 .. .. 00] 00\" (\"..\" stands only for a byte of the "
         "allocation length: in 43h, bytes 7-8)"},
        // a key given once, given again
        {"image = disc.iso\nvendor = A\nproduct = B\nvendor = C\n", ":4: vendor given again: line 2 gives it already"},
        {"image = disc.iso\nimage = disc.iso\n", ":2: image given again: line 1 gives it already"},
        {"vendor = X\n", ": no image given"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = folder.write("bad" + std::to_string(n++) + ".drive", c.text);
        std::string error;
        EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr) << c.text;
        // Compares the start of the error, so most entries leave out the quoted value and the hint
        // after it, while others give them in full.
        EXPECT_EQ(error.rfind(path + c.message, 0), 0u) << error;
    }
    // A long value is quoted cut, with its length.
    std::string value = "12";
    // 65536 zeros after the selector, one byte more than an answer may have. The value is 2 + 3 *
    // 65536 = 196610 characters long, the number the message gives.
    for (int i = 0; i < 65536; ++i)
        value += " 00";
    std::string error;
    const std::string longAnswer = folder.write("long.drive", "image = disc.iso\nanswer = " + value + "\n");
    EXPECT_EQ(virtual_drive::openDrive(longAnswer, error), nullptr);
    // Compared in full here, since the end of the message is the point: 60 characters of the
    // value, its length, and the form that was expected.
    EXPECT_EQ(error, longAnswer + ":2: bad value for answer: \"" + value.substr(0, 60) +
                         "...\" (196610 characters) (SELECTOR HEX BYTES: at most 65535 hex bytes of two digits each)");
    // Signed values take a plus; repeatable keys repeat.
    EXPECT_NE(drive("read_offset = +30\nsubchannel_desync = 3 +2\nfail = 28 03 11 00\nfail = 43 05 24 00\n"), nullptr);
    EXPECT_EQ(virtual_drive::openDrive(folder.write("gone.drive", "image = gone.iso\n"), error), nullptr);
    // The image name is taken relative to the folder of the drive file. The error names both files
    // and no line, because the file's text is in order and what fails is opening the image.
    EXPECT_EQ(error, folder.file("gone.drive") + ": " + folder.file("gone.iso") + ": cannot open the file");
}

}  // namespace
}  // namespace vdrive_test
