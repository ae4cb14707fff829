// Whole captures in this process: drivetwin run on a virtual drive, then its
// twin and the drive opened side by side and asked the same reads of every
// sector (READ(10), READ CD raw with P-W, READ CD with the C2 pointers):
// status, sense and bytes must be the same everywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drive_reads.h"
#include "drivetwin/drivetwin.h"
#include "image_devices/image_devices.h"
#include "mmc/byte_order.h"
#include "platform/test_seams.h"
#include "temp_folder.h"
#include "virtual_drive/virtual_drive.h"

namespace drivetwin {
namespace {

struct Answer {
    std::uint8_t status = 0;
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> data;
    bool operator==(const Answer&) const = default;
};

Answer ask(mmc::Drive& drive, std::vector<std::uint8_t> cdb, std::uint32_t length) {
    cdb.resize(12, 0);
    std::vector<std::uint8_t> area(length, 0);
    const mmc::Reply r = cdkit_test::readFrom(drive, cdb.data(), cdb.size(), area.data(), length);
    area.resize(r.transferred);
    return Answer{r.status, std::vector<std::uint8_t>(r.sense.begin(), r.sense.begin() + r.senseLength), area};
}

// The reads of one sector a host sends.
std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> readsOf(std::int32_t lba) {
    std::vector<std::uint8_t> read10 = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    std::vector<std::uint8_t> raw = {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x01, 0};
    std::vector<std::uint8_t> c2 = {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xFA, 0x00, 0};
    for (auto* cdb : {&read10, &raw, &c2})
        mmc::putBe32(&(*cdb)[2], static_cast<std::uint32_t>(lba));
    return {{read10, 2048}, {raw, 2448}, {c2, 2646}};
}

// Every sector from LBA 0 to `end` read from both drives; `skip`: sectors
// whose bytes change from read to read.
void expectSameSectors(const std::string& drivePath, const std::string& twinPath, std::int32_t end,
                       const std::set<std::int32_t>& skip = {}) {
    std::string error;
    const std::shared_ptr<mmc::Drive> drive = virtual_drive::openDrive(drivePath, error);
    ASSERT_NE(drive, nullptr) << error;
    const std::shared_ptr<mmc::Drive> twin = virtual_drive::openDrive(twinPath, error);
    ASSERT_NE(twin, nullptr) << error;
    int differences = 0;
    for (std::int32_t lba = 0; lba < end && differences < 5; ++lba) {
        if (skip.count(lba) != 0) continue;
        for (const auto& [cdb, length] : readsOf(lba)) {
            const Answer a = ask(*drive, cdb, length);
            const Answer b = ask(*twin, cdb, length);
            if (!(a == b)) {
                ++differences;
                ADD_FAILURE() << "LBA " << lba << " CDB " << std::hex << int{cdb[0]} << "/" << int{cdb[9]}
                              << ": drive status " << int{a.status} << " sense "
                              << (a.sense.size() > 13 ? int{a.sense[12]} : -1) << ", twin status " << int{b.status}
                              << " sense " << (b.sense.size() > 13 ? int{b.sense[12]} : -1);
            }
        }
    }
}

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

Outcome capture(const std::string& device, const std::string& folder) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::string d = device;
    std::string f = folder;
    char name[] = "drivetwin";
    char* argv[] = {name, d.data(), f.data()};
    Outcome run;
    run.status = drivetwin::run(3, argv, out, err);
    for (auto [file, text] : {std::pair{out, &run.out}, std::pair{err, &run.err}}) {
        std::rewind(file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text->append(buffer, n);
        std::fclose(file);
    }
    return run;
}

// Audio sectors whose every 4-byte group holds its LBA, so that a sector
// served at the wrong place shows.
std::vector<std::uint8_t> markedAudio(std::int32_t sectors) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors) * 2352);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        mmc::putBe32(&bytes[i], static_cast<std::uint32_t>(i / 2352 * 7 + i % 251));
    return bytes;
}

class DrivetwinTwins : public ::testing::Test {
protected:
    // The captures name image paths, as the program does after its start.
    void SetUp() override { image_devices::serveImages(); }
    cdkit_test::TempFolder folder;
    std::string twin() const { return folder.file("out/twin.drive"); }
};

TEST_F(DrivetwinTwins, TheSampleDiscsAudioPregapIsTrackTwos) {
    const std::string sample = std::string(CDKIT_SAMPLES) + "/sample.drive";
    const Outcome result = capture(sample, folder.file("out"));
    ASSERT_EQ(result.status, 0) << result.err;
    expectSameSectors(sample, twin(), 575);
}

TEST_F(DrivetwinTwins, AHiddenTrackBeforeTrackOneIsTrackOnesPregap) {
    folder.writeBytes("hidden.bin", markedAudio(300));
    folder.write("hidden.cue",
                 "FILE \"hidden.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
                 "  TRACK 02 AUDIO\n    INDEX 00 00:02:00\n    INDEX 01 00:02:50\n");
    const std::string drive = folder.write("hidden.drive", "image = hidden.cue\n");
    const Outcome result = capture(drive, folder.file("out"));
    ASSERT_EQ(result.status, 0) << result.err;
    expectSameSectors(drive, twin(), 300);
}

TEST_F(DrivetwinTwins, AnAudioDiscInADriveThatGivesC2PointersKeepsThem) {
    folder.writeBytes("audio.bin", markedAudio(200));
    folder.write("audio.cue", "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const std::string drive = folder.write("audio.drive", "image = audio.cue\nc2_errors = 30\n");
    const Outcome result = capture(drive, folder.file("out"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\nsectors: 200 of 200 read, 0 failed, 1 with C2 errors\n"), std::string::npos)
        << result.out;
    expectSameSectors(drive, twin(), 200);
}

// A drive behind a road that carries at most `limit` bytes a command (0: it
// tells none), whose drive refuses a READ CD of more than `takes` sectors as
// a transfer longer than it takes (05/24/00); the sector counts of the READ
// CDs it was sent, in turn.
class Road final : public mmc::Drive {
public:
    Road(std::shared_ptr<mmc::Drive> drive, std::uint32_t limit, std::uint32_t takes)
        : drive_(std::move(drive)), limit_(limit), takes_(takes) {}
    mmc::Reply execute(const mmc::Request& request) override {
        if (request.cdb[0] != 0xBE) return drive_->execute(request);
        const std::uint32_t count = mmc::be24(request.cdb + 6);
        counts.push_back(count);
        if (count <= takes_) return drive_->execute(request);
        mmc::Reply refused;
        refused.status = mmc::STATUS_CHECK_CONDITION;
        mmc::putFixedSense(refused.sense.data(), mmc::ILLEGAL_REQUEST, 0x24, 0x00);
        refused.senseLength = mmc::FIXED_SENSE_LENGTH;
        return refused;
    }
    std::uint32_t transferLimit() const override { return limit_; }
    std::vector<std::uint32_t> counts;

private:
    std::shared_ptr<mmc::Drive> drive_;
    std::uint32_t limit_;
    std::uint32_t takes_;
};

// The sectors of each READ CD: as many as the road's transfer holds (2742
// bytes a sector with C2 pointers and sub-channel), at most 1 MiB, 256 KiB
// where the road tells no bound; a refused length halved, and no read longer
// than the last half refused from then on. The probe reads 2 sectors first.
TEST_F(DrivetwinTwins, ReadsAsManySectorsAsTheRoadCarries) {
    folder.writeBytes("audio.bin", markedAudio(1000));
    folder.write("audio.cue", "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const std::string drive = folder.write("audio.drive", "image = audio.cue\nc2_errors = 30\n");
    struct Case {
        std::uint32_t limit;
        std::uint32_t takes;
        std::vector<std::uint32_t> counts;
    };
    const Case cases[] = {
        {65536, 1000, {2, 23, 23, 23}},        // 23 x 2742 = 63066 bytes
        {4u << 20, 1000, {2, 382, 382, 236}},  // at most 1 MiB
        {0, 1000, {2, 95, 95, 95}},            // none told: 256 KiB
        {UINT32_MAX, 1000, {2, 95, 95, 95}},   // no bound: 256 KiB
        {65536, 10, {2, 23, 11, 5, 6, 12, 6, 6, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto road = std::make_shared<Road>(virtual_drive::openDrive(drive, error), c.limit, c.takes);
        platform::registerDevice("/road/cd0", road);
        const std::string out = folder.file("out" + std::to_string(c.limit) + "-" + std::to_string(c.takes));
        const Outcome result = capture("/road/cd0", out);
        platform::clearRegisteredDevices();
        EXPECT_EQ(result.status, 0) << result.err;
        ASSERT_GE(road->counts.size(), c.counts.size());
        EXPECT_EQ(std::vector<std::uint32_t>(road->counts.begin(),
                                             road->counts.begin() + static_cast<std::ptrdiff_t>(c.counts.size())),
                  c.counts)
            << c.limit << " " << c.takes;
        // The verify pass reads the twin, not the drive: every sector was
        // read from the drive once.
        std::uint32_t read = 0;
        for (std::size_t i = 1; i < road->counts.size(); ++i)
            read += road->counts[i] <= c.takes ? road->counts[i] : 0;
        EXPECT_EQ(read, 1000u) << c.limit << " " << c.takes;
        expectSameSectors(drive, out + "/twin.drive", 1000);
    }
}

}  // namespace
}  // namespace drivetwin
