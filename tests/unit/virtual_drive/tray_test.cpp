// The drive a person handles: the tray and its lock (START STOP UNIT,
// PREVENT ALLOW MEDIUM REMOVAL, the eject button, a disc put in), the events
// a host polls (GET EVENT STATUS NOTIFICATION), MECHANISM STATUS, the power
// conditions and page 1Ah, and the audio play on the drive's clock. Expected
// bytes are written from the command set's layouts.
#include <gtest/gtest.h>

#include "mmc/msf.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Result at(virtual_drive::Drive& drive, std::uint64_t clockMs, const Bytes& cdb) { return runAt(drive, clockMs, cdb); }

// Gives sense key, ASC and ASCQ, or nothing for a command that ended well, so one comparison
// covers both status and sense.
Bytes senseOf(const Result& r) {
    if (r.reply.status == virtual_drive::STATUS_GOOD) {
        return {};
    }
    return {r.key(), r.asc(), r.ascq()};
}

// Empty because senseOf returns an empty list for STATUS_GOOD; a step expecting GOOD therefore
// fails on any sense at all.
const Bytes GOOD = {};
const Bytes TRAY_OPEN = {0x02, 0x3A, 0x02};
const Bytes NO_MEDIUM = {0x02, 0x3A, 0x00};
const Bytes MEDIUM_CHANGED = {0x06, 0x28, 0x00};
const Bytes REMOVAL_PREVENTED = {0x05, 0x53, 0x02};
const Bytes INVALID_FIELD = {0x05, 0x24, 0x00};
const Bytes INVALID_OPCODE = {0x05, 0x20, 0x00};

const Bytes TEST_UNIT_READY = {0x00};
// In byte 4, bit 1 asks for the tray to move and bit 0 gives the way: 02h opens it, 03h closes it
// and starts the disc.
const Bytes EJECT = {0x1B, 0, 0, 0, 0x02, 0};
const Bytes LOAD = {0x1B, 0, 0, 0, 0x03, 0};
// Byte 4 holds two bits: bit 0 prevents or allows, bit 1 selects the persistent state. The two
// states are kept apart, so 00h does not undo 03h; only 02h does.
const Bytes PREVENT = {0x1E, 0, 0, 0, 0x01, 0};
const Bytes PERSISTENT_PREVENT = {0x1E, 0, 0, 0, 0x03, 0};
const Bytes PERSISTENT_ALLOW = {0x1E, 0, 0, 0, 0x02, 0};
const Bytes ALLOW = {0x1E, 0, 0, 0, 0x00, 0};
const Bytes MECHANISM_STATUS = {0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0};

// Byte 1 asks for a polled answer at once. Byte 4 is a mask with one bit for each class, so class
// 4 is asked for with 10h, while the answer's header carries the plain number 4. The allocation
// length of 8 holds one whole event.
Bytes events(std::uint8_t classes) { return {0x4A, 0x01, 0, 0, classes, 0, 0, 0, 8, 0}; }
constexpr std::uint8_t MEDIA = 0x10;
constexpr std::uint8_t POWER = 0x04;
constexpr std::uint8_t CLASSES = 0x56;  // operational change, power, media, device busy

// The media class answer: event code, media status (bit 1 present, bit 0 tray open).
Bytes media(std::uint8_t event, std::uint8_t status) { return {0, 6, 0x04, CLASSES, event, status, 0, 0}; }

// Track 1 data (LBA 0-299), track 2 audio (300-1049, 10 s), track 3 audio (1050-1199).
std::string mixedDisc(const TempFolder& folder) {
    // The data file gives 300 sectors, so the audio starts at LBA 300. Index 00:10:00 is 750
    // frames into its file, which puts track 3 at 1050, and the 900 audio sectors end at 1200, the
    // lead-out. The tests below rely on these borders.
    folder.writeBytes("data.bin", isoBytes(300));
    folder.writeBytes("audio.bin", Bytes(900 * 2352, 0));
    return folder.write("mixed.cue",
                        "FILE \"data.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
                        "FILE \"audio.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                        "TRACK 03 AUDIO\nINDEX 01 00:10:00\n");
}

// One command and what must come of it. An empty answer means that the data is not compared, not
// that no data is expected.
struct Step {
    const char* what;
    Bytes cdb;
    Bytes sense;        // expected sense, empty for GOOD
    Bytes answer = {};  // expected answer, when given
};

// Runs the steps in order on one drive, all at clock 0. Each step sees the state the earlier ones
// left, and a poll consumes the event it reports, so steps can't be moved or dropped freely. A
// failed step does not stop the rest; its text tells which one it was.
void play(virtual_drive::Drive& drive, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        const Result r = at(drive, 0, s.cdb);
        EXPECT_EQ(senseOf(r), s.sense) << s.what;
        if (!s.answer.empty()) {
            EXPECT_EQ(r.data, s.answer) << s.what;
        }
    }
}

// Loading leaves two separate notices: the event for the poll, and the unit attention for the next
// command that does not pass it. INQUIRY must leave the attention pending, so TEST UNIT READY
// still gets it, once. A second LOAD with the tray already closed must raise neither a new
// attention nor an error.
TEST(Tray, EjectAndLoadAsAHostDoes) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    play(*drive, {
                     {"closed with a disc", TEST_UNIT_READY, GOOD},
                     {"no event yet", events(MEDIA), GOOD, media(0, 0x02)},
                     {"eject", EJECT, GOOD},
                     {"the tray is open", TEST_UNIT_READY, TRAY_OPEN},
                     {"READ CAPACITY too", {0x25}, TRAY_OPEN},
                     {"removal reported once", events(MEDIA), GOOD, media(3, 0x01)},
                     {"then no event", events(MEDIA), GOOD, media(0, 0x01)},
                     {"door open", MECHANISM_STATUS, GOOD, {0, 0x10, 0, 0, 0, 0, 0, 0}},
                     {"eject again", EJECT, GOOD},
                     {"load", LOAD, GOOD},
                     {"new media reported", events(MEDIA), GOOD, media(2, 0x02)},
                     {"INQUIRY passes the attention", {0x12, 0, 0, 0, 36, 0}, GOOD},
                     {"unit attention once", TEST_UNIT_READY, MEDIUM_CHANGED},
                     {"then ready", TEST_UNIT_READY, GOOD},
                     {"load with the tray closed", LOAD, GOOD},
                     {"no second attention", TEST_UNIT_READY, GOOD},
                     {"door closed", MECHANISM_STATUS, GOOD, {0, 0, 0, 0, 0, 0, 0, 0}},
                 });
}

// The tray opens only when both prevent states are clear. The plain ALLOW after the persistent
// prevent is the telling step: it clears the first state, yet the eject is still refused until
// PERSISTENT_ALLOW.
TEST(Tray, ALockedTrayRefusesEject) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    const Bytes sense2A = {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 30, 0};
    play(*drive, {
                     {"prevent", PREVENT, GOOD},
                     {"eject refused", EJECT, REMOVAL_PREVENTED},
                     {"still ready", TEST_UNIT_READY, GOOD},
                     {"no event", events(MEDIA), GOOD, media(0, 0x02)},
                     {"persistent prevent too", PERSISTENT_PREVENT, GOOD},
                     {"allow clears prevent alone", ALLOW, GOOD},
                     {"still refused", EJECT, REMOVAL_PREVENTED},
                     {"persistent allow", PERSISTENT_ALLOW, GOOD},
                     {"eject", EJECT, GOOD},
                     {"tray open", TEST_UNIT_READY, TRAY_OPEN},
                 });
    // Page 2Ah byte 6: tray, eject, lock; bit 1 the lock state.
    EXPECT_EQ(at(*drive, 0, sense2A).data[8 + 6], 0x29);
    // The lock state alone changes: 29h with bit 1 set is 2Bh. The index 8 + 6 steps over the
    // 8-byte mode header, and the tray is still open from the steps above.
    at(*drive, 0, PREVENT);
    EXPECT_EQ(at(*drive, 0, sense2A).data[8 + 6], 0x2B);
}

TEST(Tray, TheEjectButtonAsksTheHostWhenLocked) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    std::string error;
    at(*drive, 0, PREVENT);
    // A locked drive keeps its disc, but the press is not lost: it becomes media event 1, the
    // eject request, which the host finds at its next poll.
    EXPECT_FALSE(virtual_drive::pressEject(*drive, error));
    EXPECT_NE(error.find("locked"), std::string::npos);
    play(*drive, {
                     {"eject request", events(MEDIA), GOOD, media(1, 0x02)},
                     {"the disc stays", TEST_UNIT_READY, GOOD},
                 });
    at(*drive, 0, ALLOW);
    EXPECT_TRUE(virtual_drive::pressEject(*drive, error));
    play(*drive, {
                     {"removal", events(MEDIA), GOOD, media(3, 0x01)},
                     {"tray open", TEST_UNIT_READY, TRAY_OPEN},
                 });
}

TEST(Tray, ADiscPutInReplacesTheOld) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("one.iso", isoBytes(300)));
    const std::string two = folder.writeBytes("two.iso", isoBytes(500));
    std::string error;
    // A disc that can't be opened must leave the drive as it was. The events checked below begin
    // with the removal caused by the successful load, so the failed one has queued nothing.
    EXPECT_FALSE(virtual_drive::loadDisc(*drive, folder.file("missing.iso"), error));
    EXPECT_NE(error.find("missing.iso"), std::string::npos) << error;
    ASSERT_TRUE(virtual_drive::loadDisc(*drive, two, error)) << error;
    // One swap queues two events, given in order by two polls. The removal already shows status
    // 02h, since the status tells the present state and the new disc is in. Capacity answers with
    // the last LBA, 1F3h = 499 for 500 sectors, then the block size 800h = 2048.
    play(*drive, {
                     {"removal of the old", events(MEDIA), GOOD, media(3, 0x02)},
                     {"the new disc", events(MEDIA), GOOD, media(2, 0x02)},
                     {"attention", {0x25}, MEDIUM_CHANGED},
                     {"the new capacity", {0x25}, GOOD, {0, 0, 0x01, 0xF3, 0, 0, 0x08, 0}},
                 });
    // The lock holds against a disc change as it does against the button: the load fails, an eject
    // request is queued, and the capacity is still that of the 500-sector disc.
    at(*drive, 0, PREVENT);
    EXPECT_FALSE(virtual_drive::loadDisc(*drive, folder.file("one.iso"), error));
    play(*drive, {
                     {"eject request", events(MEDIA), GOOD, media(1, 0x02)},
                     {"the disc stays", {0x25}, GOOD, {0, 0, 0x01, 0xF3, 0, 0, 0x08, 0}},
                 });
}

// A drive file without a medium takes the old disc out and puts none in, so a removal is reported
// with no new media event after it. The sense is 3A/00 and not 3A/02, because the tray is closed.
TEST(Tray, AnEmptyDriveFileLoadedLeavesTheTrayClosedEmpty) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("one.iso", isoBytes(300)));
    std::string error;
    ASSERT_TRUE(virtual_drive::loadDisc(*drive, folder.write("none.drive", "medium = none\n"), error)) << error;
    play(*drive, {
                     {"removal", events(MEDIA), GOOD, media(3, 0)},
                     {"nothing new", events(MEDIA), GOOD, media(0, 0)},
                     {"closed, empty", TEST_UNIT_READY, NO_MEDIUM},
                 });
}

// The lock stops the tray from opening, not from closing: with both keys set, EJECT is refused but
// LOAD works and raises the usual attention.
TEST(Tray, DriveFileKeysGiveTheStartingState) {
    TempFolder folder;
    folder.writeBytes("disc.iso", isoBytes(300));
    auto drive = open(folder.write("open.drive", "image = disc.iso\ntray = open\nlocked = yes\n"));
    play(*drive, {
                     {"open", TEST_UNIT_READY, TRAY_OPEN},
                     {"locked: no eject", EJECT, REMOVAL_PREVENTED},
                     {"load", LOAD, GOOD},
                     {"attention", TEST_UNIT_READY, MEDIUM_CHANGED},
                     {"ready", TEST_UNIT_READY, GOOD},
                 });
    struct Bad {
        const char* line;
        const char* message;
    };
    for (const Bad& b : {Bad{"tray = ajar", "bad value for tray: \"ajar\" (open or closed)"},
                         Bad{"locked = maybe", "bad value for locked: \"maybe\" (yes or no)"},
                         Bad{"audio_play = loud", "bad value for audio_play: \"loud\" (yes or no)"}}) {
        std::string error;
        const std::string path = folder.write("bad.drive", std::string("image = disc.iso\n") + b.line + "\n");
        EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr);
        EXPECT_EQ(error, path + ":2: " + b.message);
    }
}

// The high half of byte 4 asks for a condition: 2 idle, 3 standby, 5 sleep. The answers give 1
// active, 2 idle, 3 standby, with event 1 for a change still to be reported. The read wakes the
// drive without an event, while START from standby does report one. With several classes asked
// for, the lowest with an event is served, else the lowest asked for.
TEST(Power, ConditionsAreServedAndReported) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    auto power = [](std::uint8_t event, std::uint8_t status) {
        return Bytes{0, 6, 0x02, CLASSES, event, status, 0, 0};
    };
    play(*drive, {
                     {"active", events(POWER), GOOD, power(0, 1)},
                     {"idle", {0x1B, 0, 0, 0, 0x20, 0}, GOOD},
                     {"changed to idle", events(POWER), GOOD, power(1, 2)},
                     {"once", events(POWER), GOOD, power(0, 2)},
                     {"standby", {0x1B, 0, 0, 0, 0x30, 0}, GOOD},
                     {"changed to standby", events(POWER), GOOD, power(1, 3)},
                     {"a read spins it up", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, GOOD},
                     {"active, no event", events(POWER), GOOD, power(0, 1)},
                     {"stop the spindle", {0x1B, 0, 0, 0, 0x00, 0}, GOOD},
                     {"standby", events(POWER), GOOD, power(1, 3)},
                     {"start it", {0x1B, 0, 0, 0, 0x01, 0}, GOOD},
                     {"active", events(POWER), GOOD, power(1, 1)},
                     {"sleep is not had", {0x1B, 0, 0, 0, 0x50, 0}, INVALID_FIELD},
                     {"the lowest class with an event", {0x1B, 0, 0, 0, 0x20, 0}, GOOD},
                     {"power before media", events(POWER | MEDIA), GOOD, power(1, 2)},
                     {"media when none has one", events(MEDIA | 0x40), GOOD, media(0, 0x02)},
                     {"unknown classes alone", events(0x08), GOOD, {0, 2, 0x80, CLASSES}},
                 });
}

TEST(Power, PageOneAhTimersIdleTheDrive) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    // Byte 3 value 02h turns on the idle timer alone. Timers count in units of 100 ms: 10 is 1 s,
    // and the standby timer of 258h = 600 is 60 s. The page sensed first has both timers off and
    // an idle time of 50, or 5 s.
    const Bytes page = {0x1A, 0x0A, 0, 0x02, 0, 0, 0, 10, 0, 0, 0x02, 0x58};
    const Result sensed = at(*drive, 0, {0x5A, 0, 0x1A, 0, 0, 0, 0, 0, 20, 0});
    ASSERT_EQ(sensed.data.size(), 20u);
    EXPECT_EQ(Bytes(sensed.data.begin() + 8, sensed.data.end()),
              (Bytes{0x1A, 0x0A, 0, 0, 0, 0, 0, 50, 0, 0, 0x02, 0x58}));
    // Byte 2 is 40h + 1Ah, the page control for changeable values: set bits mark what MODE SELECT
    // may alter, here both enable bits and both timers.
    const Result mask = at(*drive, 0, {0x5A, 0, 0x5A, 0, 0, 0, 0, 0, 20, 0});
    EXPECT_EQ(Bytes(mask.data.begin() + 8, mask.data.end()),
              (Bytes{0x1A, 0x0A, 0, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // MODE SELECT data begins with an 8-byte header, left zero. With the 12 bytes of the page it
    // makes the 20 the CDB announces.
    Bytes list = {0, 0, 0, 0, 0, 0, 0, 0};
    list.insert(list.end(), page.begin(), page.end());
    const Result selected = runOut(*drive, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 20, 0}, list);
    ASSERT_EQ(selected.reply.status, virtual_drive::STATUS_GOOD);
    // The read restarts the idle time at 500 ms, so idle falls due at 500 + 1000. The poll at 1499
    // must not count as an access, or the one at 1500 would still find the drive active.
    at(*drive, 500, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    // Idle after 1 s without an access: not at 1499 ms, at 1500.
    EXPECT_EQ(at(*drive, 1499, events(POWER)).data, (Bytes{0, 6, 0x02, CLASSES, 0, 1, 0, 0}));
    EXPECT_EQ(at(*drive, 1500, events(POWER)).data, (Bytes{0, 6, 0x02, CLASSES, 1, 2, 0, 0}));
}

// READ SUB-CHANNEL format 01h in MSF: the audio status and the absolute address.
struct Position {
    // Audio status: 11h playing, 12h paused, 13h completed, 14h stopped by an error, 15h nothing
    // to report, 00h not supported.
    std::uint8_t status;
    std::int32_t lba;
};
Position positionAt(virtual_drive::Drive& drive, std::uint64_t clockMs) {
    // Byte 1 is 0, so the absolute address in bytes 8 to 11 comes as a big-endian LBA. Asking has
    // an effect: 13h and 14h are given once and the next query gets 15h, so a test that needs both
    // status and address keeps one Position.
    const Result r = at(drive, clockMs, {0x42, 0x00, 0x40, 0x01, 0, 0, 0, 0, 16, 0});
    EXPECT_EQ(r.data.size(), 16u);
    // EXPECT_EQ does not end the function, so a short answer returns zeros here instead of reading
    // past the data.
    if (r.data.size() < 16) {
        return {};
    }
    return {r.data[1], static_cast<std::int32_t>(mmc::be32(&r.data[8]))};
}

// The end address is not played: playMsf(300, 600) plays 300 to 599. MSF addresses lie 150 frames
// above the LBA, so those two are 00:06:00 and 00:10:00.
Bytes playMsf(std::int32_t first, std::int32_t end) {
    const auto a = mmc::msfOfLba(first);
    const auto b = mmc::msfOfLba(end);
    return {0x47,
            0,
            0,
            static_cast<std::uint8_t>(a.minute),
            static_cast<std::uint8_t>(a.second),
            static_cast<std::uint8_t>(a.frame),
            static_cast<std::uint8_t>(b.minute),
            static_cast<std::uint8_t>(b.second),
            static_cast<std::uint8_t>(b.frame),
            0};
}

// Audio runs at 75 sectors a second from the clock value of the PLAY command. After 1000 ms that
// gives 300 + 75 = 375, and after 1500 ms 412.5, cut to 412, which MECHANISM STATUS shows as 19Ch.
TEST(AudioPlay, ThePositionMovesOnTheDrivesClock) {
    TempFolder folder;
    auto drive = open(mixedDisc(folder));
    EXPECT_EQ(senseOf(at(*drive, 10000, playMsf(300, 600))), GOOD);
    const Position a = positionAt(*drive, 11000);
    EXPECT_EQ(a.status, 0x11);
    EXPECT_EQ(a.lba, 375);
    EXPECT_EQ(positionAt(*drive, 11500).lba, 412);
    EXPECT_EQ(at(*drive, 11500, MECHANISM_STATUS).data, (Bytes{0, 0x20, 0, 0x01, 0x9C, 0, 0, 0}));
    EXPECT_EQ(senseOf(at(*drive, 12000, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0})), GOOD);  // pause
    // The pause came 2000 ms into the play, at 300 + 150 = 450. Time spent paused must not count,
    // so the position is the same 8 s later and the resume goes on from there.
    EXPECT_EQ(positionAt(*drive, 20000).status, 0x12);
    EXPECT_EQ(positionAt(*drive, 20000).lba, 450);
    EXPECT_EQ(senseOf(at(*drive, 20000, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0})), GOOD);  // resume
    EXPECT_EQ(positionAt(*drive, 21000).lba, 525);
    // 75 sectors remain from 525: the play ends at 22000 ms.
    const Position done = positionAt(*drive, 22000);
    EXPECT_EQ(done.status, 0x13);
    // The position reported at the end is the last sector played, one below the end address.
    EXPECT_EQ(done.lba, 599);
    EXPECT_EQ(positionAt(*drive, 22000).status, 0x15);
    // A play that has run to its end can't be resumed: the drive answers with a sequence error.
    EXPECT_EQ(senseOf(at(*drive, 22000, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0})), (Bytes{0x05, 0x2C, 0x00}));
}

TEST(AudioPlay, CommandsOfTheFamily) {
    TempFolder folder;
    auto drive = open(mixedDisc(folder));
    struct Case {
        const char* what;
        Bytes cdb;
        Bytes sense;
        std::uint8_t status;  // then
    };
    // The plays start at 12Ch = 300, the first audio sector, unless the case is about a wrong
    // range. Past the lead-out means 400h = 1024 plus 256 sectors, ending at 1280 on a disc of
    // 1200. A length of 0 is no error but starts nothing. A refused command must leave no play
    // behind, hence 15h.
    const Case cases[] = {
        {"PLAY AUDIO(10)", {0x45, 0, 0, 0, 0x01, 0x2C, 0, 0, 75, 0}, GOOD, 0x11},
        {"PLAY AUDIO(12)", {0xA5, 0, 0, 0, 0x01, 0x2C, 0, 0, 0, 75, 0, 0}, GOOD, 0x11},
        {"no sectors: nothing", {0x45, 0, 0, 0, 0x01, 0x2C, 0, 0, 0, 0}, GOOD, 0x15},
        {"a data track", {0x45, 0, 0, 0, 0, 0, 0, 0, 75, 0}, {0x05, 0x64, 0x00}, 0x15},
        {"into the data track", playMsf(200, 400), {0x05, 0x64, 0x00}, 0x15},
        {"past the lead-out", {0x45, 0, 0, 0, 0x04, 0x00, 0, 0x01, 0, 0}, {0x05, 0x21, 0x00}, 0x15},
        {"end before start", playMsf(400, 399), INVALID_FIELD, 0x15},
        {"a bad frame", {0x47, 0, 0, 0, 4, 75, 0, 5, 0, 0}, INVALID_FIELD, 0x15},
        {"pause without a play", {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x05, 0x2C, 0x00}, 0x15},
    };
    for (const Case& c : cases) {
        // Ends the play a former case may have started, so that the status checked below belongs
        // to this case alone.
        at(*drive, 0, {0x4E});  // STOP PLAY/SCAN
        EXPECT_EQ(senseOf(at(*drive, 0, c.cdb)), c.sense) << c.what;
        EXPECT_EQ(positionAt(*drive, 0).status, c.status) << c.what;
    }
    // Each of these plays would finish by itself at 4000 ms and show 13h at 5000. Finding 15h
    // instead proves that the stop, the read or the eject ended it.
    at(*drive, 0, playMsf(300, 600));
    EXPECT_EQ(senseOf(at(*drive, 500, {0x4E})), GOOD);
    EXPECT_EQ(positionAt(*drive, 5000).status, 0x15);
    at(*drive, 0, playMsf(300, 600));
    EXPECT_EQ(senseOf(at(*drive, 500, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0})), GOOD);  // a read ends it
    EXPECT_EQ(positionAt(*drive, 5000).status, 0x15);
    at(*drive, 0, playMsf(300, 600));
    at(*drive, 500, EJECT);
    at(*drive, 500, LOAD);
    // Takes the unit attention left by the load, so that the query that follows gets its answer
    // and not the attention.
    at(*drive, 500, TEST_UNIT_READY);  // the attention
    EXPECT_EQ(positionAt(*drive, 5000).status, 0x15);
}

TEST(AudioPlay, PageZeroEhStopsAtTheTrackAndHoldsTheCommand) {
    TempFolder folder;
    auto drive = open(mixedDisc(folder));
    // Byte 2 of the page holds IMMED in bit 2 and SOTC in bit 1: 06h sets both, 00h clears both.
    // The list is the 8-byte header and the 16-byte page, 24 in all.
    auto select = [&](std::uint8_t byte2) {
        Bytes list = {0, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0x0E, byte2, 0, 0, 0, 0, 0, 0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0};
        return runOut(*drive, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 24, 0}, list).reply.status;
    };
    ASSERT_EQ(select(0x06), virtual_drive::STATUS_GOOD);  // SOTC
    // This range crosses from track 2 into track 3 at 1050. Without SOTC the position at 1000 ms
    // would be 1075; with it the play ends at the border, and completes with 13h, not as an error.
    at(*drive, 0, playMsf(1000, 1100));
    EXPECT_EQ(positionAt(*drive, 500).lba, 1037);
    const Position stopped = positionAt(*drive, 1000);
    EXPECT_EQ(stopped.status, 0x13);
    EXPECT_EQ(stopped.lba, 1049);                         // the end of track 2
    ASSERT_EQ(select(0x00), virtual_drive::STATUS_GOOD);  // IMMED clear
    // With IMMED clear the command lasts as long as its play: 75 sectors give a delay of 1000 ms
    // in the reply.
    EXPECT_EQ(at(*drive, 0, playMsf(300, 375)).reply.delayMs, 1000u);
}

TEST(AudioPlay, AnUnreadableSectorStopsThePlay) {
    TempFolder folder;
    mixedDisc(folder);
    auto drive = open(folder.write("bad.drive", "image = mixed.cue\nunreadable = 400\n"));
    at(*drive, 0, playMsf(300, 600));
    EXPECT_EQ(positionAt(*drive, 1000).status, 0x11);
    // Sector 400 is reached after 100 sectors, about 1333 ms, so the query at 1000 still finds a
    // play. By 2000 the drive must stand at the bad sector, not at 450, and give the error once.
    const Position failed = positionAt(*drive, 2000);
    EXPECT_EQ(failed.status, 0x14);
    EXPECT_EQ(failed.lba, 400);
    EXPECT_EQ(positionAt(*drive, 2000).status, 0x15);
}

// With audio_play = no the claims must agree with the behaviour: the commands are unknown opcodes,
// page 2Ah shows no audio play bit, no volume or mute bits and 0 volume levels, and feature 0103h
// is absent. READ SUB-CHANNEL still answers, with status 00h.
TEST(AudioPlay, ADriveWithoutItClaimsNone) {
    TempFolder folder;
    mixedDisc(folder);
    auto drive = open(folder.write("mute.drive", "image = mixed.cue\naudio_play = no\n"));
    for (const Bytes& cdb : {playMsf(300, 600), Bytes{0x45, 0, 0, 0, 0x01, 0x2C, 0, 0, 75, 0},
                             Bytes{0xA5, 0, 0, 0, 0x01, 0x2C, 0, 0, 0, 75, 0, 0}, Bytes{0x4B}, Bytes{0x4E}}) {
        EXPECT_EQ(senseOf(at(*drive, 0, cdb)), INVALID_OPCODE);
    }
    const Result page = at(*drive, 0, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 30, 0});
    EXPECT_EQ(page.data[8 + 4], 0x70);
    EXPECT_EQ(page.data[8 + 7], 0x00);
    EXPECT_EQ(mmc::be16(&page.data[8 + 10]), 0u);
    EXPECT_EQ(positionAt(*drive, 0).status, 0x00);
    // GET CONFIGURATION from feature 0103h: the header alone.
    EXPECT_EQ(at(*drive, 0, {0x46, 0x02, 0x01, 0x03, 0, 0, 0, 0x10, 0}).data.size(), 8u);
    auto playing = open(mixedDisc(folder));
    // The same request to a drive with audio play returns the descriptor after the 8-byte header:
    // feature 0103h, current, 4 more bytes, separate volume and mute for each channel, and 100h =
    // 256 volume levels.
    const Result feature = at(*playing, 0, {0x46, 0x02, 0x01, 0x03, 0, 0, 0, 0x10, 0});
    EXPECT_EQ(Bytes(feature.data.begin() + 8, feature.data.end()), (Bytes{0x01, 0x03, 0x01, 4, 0x03, 0, 0x01, 0x00}));
}

}  // namespace
}  // namespace vdrive_test
