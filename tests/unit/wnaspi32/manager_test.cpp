// The ASPI manager over virtual drives: its bus, its answers, and requests
// that complete late, through the real library and the kit's ASPI road.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/aspi.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "platform/test_seams.h"
#include "scsi_transport/scsi_transport.h"

namespace {

constexpr int SECTORS = 40;

// A disc whose sector n holds 2048 bytes of value n, and the drives on the bus.
std::string makeBus(const std::string& dir) {
    std::ofstream iso(dir + "/disc.iso", std::ios::binary);
    for (int n = 0; n < SECTORS; ++n) iso << std::string(2048, static_cast<char>(n));
    iso.close();
    auto drive = [&](const std::string& name, const std::string& faults) {
        std::ofstream(dir + "/" + name) << "image = disc.iso\nvendor = LATE\n" << faults << "\n";
        return dir + "/" + name;
    };
    return "1.0=" + dir + "/disc.iso;" + "1.1=" + drive("soon.drive", "delay = BE 300") + ";" +
           "2.0=" + drive("late.drive", "delay = BE 1500") + ";" + "2.1=" + drive("real.drive", "delay = BE 20") + ";" +
           "2.2=" + drive("edge.drive", "delay = BE 900") + ";" +
           "2.3=" + drive("short.drive", "answer = BE 01 02 03") + ";" +
           "2.4=" + drive("short-late.drive", "answer = BE 01 02 03\ndelay = BE 300");
}

GetASPI32SupportInfoFn supportInfo() {
    aspiLoad();
    HMODULE library = LoadLibraryA("WNASPI32.DLL");
    return reinterpret_cast<GetASPI32SupportInfoFn>(GetProcAddress(library, "GetASPI32SupportInfo"));
}

SendASPI32CommandFn sendCommand() {
    HMODULE library = LoadLibraryA("WNASPI32.DLL");
    return reinterpret_cast<SendASPI32CommandFn>(GetProcAddress(library, "SendASPI32Command"));
}

// The manager's signals, held back: each is given one millisecond later on
// the clock, after the request's status is already in its block. What each
// SetEvent returned is kept (FALSE: the event was already closed).
std::vector<BOOL> heldSignals;

BOOL holdSignal(HANDLE event) {
    platform::startTimer(
        1, [](void* held) { heldSignals.push_back(SetEvent(static_cast<HANDLE>(held))); }, event);
    return TRUE;
}

void lendManager(BOOL (*setEvent)(HANDLE)) {
    static PlatformServices services{};
    services = {sizeof(PlatformServices), setEvent, platform::startTimer, platform::cancelTimer, platform::nowMs};
    HMODULE library = LoadLibraryA("WNASPI32.DLL");
    auto bind = reinterpret_cast<PlatformBindFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "PlatformBind")));
    ASSERT_NE(bind, nullptr);
    bind(&services);
}

class Manager : public ::testing::Test {
protected:
    void SetUp() override { platform::useVirtualTime(); }
    int readSector(int adapter, int target, int lba, std::vector<std::uint8_t>& data, std::uint8_t* sense = nullptr) {
        data.assign(2048, 0xEE);
        Cdb cdb = {0xBE, 0, 0, 0, 0, static_cast<std::uint8_t>(lba), 0, 0, 1, 0x10, 0, 0};
        return aspiExec(adapter, target, cdb, CDB_SIZE, sense, data.data(), 2048, SRB_DIR_IN);
    }
};

TEST_F(Manager, CountsAdaptersUpToTheHighestInUse) { EXPECT_EQ(supportInfo()() & 0xFFFF, 0x0103u); }

TEST_F(Manager, AnswersHostAdapterInquiryAndDeviceType) {
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    EXPECT_EQ(sendCommand()(&inquiry), SS_COMP);
    EXPECT_EQ(inquiry.HA_Count, 3);
    // The largest transfer, little-endian at 4: 1 MiB, what SG_IO carries.
    EXPECT_EQ(std::vector<BYTE>(inquiry.HA_Unique + 4, inquiry.HA_Unique + 8), (std::vector<BYTE>{0, 0, 0x10, 0}));
    SRB_GDEVBlock type{};
    type.SRB_Cmd = SC_GET_DEV_TYPE;
    type.SRB_HaId = 1;
    EXPECT_EQ(sendCommand()(&type), SS_COMP);
    EXPECT_EQ(type.SRB_DeviceType, 5);
    type.SRB_Target = 5;
    EXPECT_EQ(sendCommand()(&type), SS_NO_DEVICE);
    inquiry.SRB_HaId = 3;
    EXPECT_EQ(sendCommand()(&inquiry), SS_INVALID_HA);
}

TEST_F(Manager, AbsentAddressesEndAtOnce) {
    std::vector<std::uint8_t> data;
    EXPECT_EQ(readSector(0, 0, 0, data), SS_NO_DEVICE);
    EXPECT_EQ(readSector(1, 7, 0, data), SS_NO_DEVICE);
    EXPECT_EQ(readSector(9, 0, 0, data), SS_INVALID_HA);
    EXPECT_TRUE(platform::pauseLog().empty());
}

TEST_F(Manager, ListsTheVirtualDrives) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(scanBus(nullptr, nullptr), 1);
    const std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_EQ(listing.substr(0, 31), "\n1.0 <-- TEAC    VIRTUAL CD-ROM");
    EXPECT_NE(listing.find("\n1.1 <-- LATE    VIRTUAL CD-ROM"), std::string::npos);
    EXPECT_NE(listing.find("\n2.1 <-- LATE    "), std::string::npos);
    EXPECT_TRUE(platform::pauseLog().empty());  // INQUIRY is never late
}

TEST_F(Manager, ReadsSectorsAndReportsCheckConditionWithSense) {
    std::vector<std::uint8_t> data;
    EXPECT_EQ(readSector(1, 0, 7, data), SS_COMP);
    EXPECT_EQ(data, std::vector<std::uint8_t>(2048, 7));
    std::array<std::uint8_t, 256> sense{};
    EXPECT_EQ(readSector(1, 0, SECTORS + 10, data, sense.data()), SS_ERR);
    EXPECT_EQ(sense[0] & 0x7F, 0x70);
    EXPECT_EQ(sense[2] & 0x0F, 0x05);  // ILLEGAL REQUEST
    EXPECT_EQ(sense[12], 0x21);  // logical block address out of range
    EXPECT_EQ(sense[14], 0x55);
}

// The manager writes the bytes it moved into SRB_BufLen: the transport's
// record of the command carries them, with the target's status and sense.
TEST_F(Manager, CountsTheBytesMovedForTheTransportsRecord) {
    char address[] = "1.0";
    std::vector<std::uint8_t> toc(4096, 0xEE);
    Cdb readToc = {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0};
    CommandResult result{};
    EXPECT_EQ(scsiExecResult(address, readToc, CDB_SIZE, toc.data(), 4096, DIR_IN, &result), SS_COMP);
    EXPECT_EQ(result.bytesMoved, 4u + 2u * 8u);  // the header, track 1 and the lead-out
    EXPECT_EQ(result.scsiStatus, 0);
    Cdb beyond = {0xBE, 0, 0, 0, 0, SECTORS + 10, 0, 0, 1, 0x10, 0, 0};
    EXPECT_EQ(scsiExecResult(address, beyond, CDB_SIZE, toc.data(), 2048, DIR_IN, &result), SS_ERR);
    EXPECT_EQ(result.bytesMoved, 0u);
    EXPECT_EQ(result.scsiStatus, 0x02);
    EXPECT_EQ(result.senseLength, 14);
    EXPECT_EQ(result.sense[2] & 0x0F, 0x05);
    EXPECT_EQ(result.sense[12], 0x21);
    char late[] = "1.1";
    Cdb sector = {0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0x10, 0, 0};
    EXPECT_EQ(scsiExecResult(late, sector, CDB_SIZE, toc.data(), 2048, DIR_IN, &result), SS_COMP);
    EXPECT_EQ(result.bytesMoved, 2048u);
    EXPECT_EQ(result.microseconds, 300000u);
}

// A drive that moves 3 of the 2048 bytes asked: the rest of the caller's
// buffer is left as it was, as a real drive's short transfer leaves it, and
// SRB_BufLen says 3, whether the answer comes at once or late; through the
// manager's entry point, and through the kit's road into its record.
std::vector<std::uint8_t> shortAnswer() {
    std::vector<std::uint8_t> expected(2048, 0xEE);
    expected[0] = 1, expected[1] = 2, expected[2] = 3;
    return expected;
}

TEST_F(Manager, AShortTransferLeavesTheRestOfTheBufferAsItWas) {
    aspiLoad();
    Cdb sector = {0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0x10, 0, 0};
    for (BYTE target : {BYTE{3}, BYTE{4}}) {
        std::vector<std::uint8_t> data(2048, 0xEE);
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = 2;
        srb.SRB_Target = target;
        srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
        srb.SRB_BufLen = 2048;
        srb.SRB_BufPointer = data.data();
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = CDB_SIZE;
        srb.SRB_PostProc = event;
        std::memcpy(srb.CDBByte, sector, CDB_SIZE);
        if (sendCommand()(&srb) == SS_PENDING) {
            EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
        }
        CloseHandle(event);
        EXPECT_EQ(srb.SRB_Status, SS_COMP);
        EXPECT_EQ(srb.SRB_BufLen, 3u);
        EXPECT_EQ(data, shortAnswer()) << int{target};

        char text[] = {'2', '.', static_cast<char>('0' + target), '\0'};
        data.assign(2048, 0xEE);
        CommandResult result{};
        EXPECT_EQ(scsiExecResult(text, sector, CDB_SIZE, data.data(), 2048, DIR_IN, &result), SS_COMP) << text;
        EXPECT_EQ(data, shortAnswer()) << text;
        EXPECT_EQ(result.bytesMoved, 3u) << text;
    }
}

TEST_F(Manager, ALateAnswerWithinTheWaitArrivesWhole) {
    std::vector<std::uint8_t> data;
    EXPECT_EQ(readSector(1, 1, 3, data), SS_COMP);
    EXPECT_EQ(data, std::vector<std::uint8_t>(2048, 3));
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>{"wait 900 signalled after 300"});
}

TEST_F(Manager, AnAnswerLaterThanTheWaitIsAbortedAndNeverWritten) {
    std::vector<std::uint8_t> data;
    EXPECT_EQ(readSector(2, 0, 3, data), 0);
    Sleep(5000);  // long past the drive's 1500 ms
    EXPECT_EQ(data, std::vector<std::uint8_t>(2048, 0xEE));
    EXPECT_EQ(platform::pauseLog(), (std::vector<std::string>{"wait 900 timeout", "sleep 5000"}));
}

TEST_F(Manager, ALateAnswerIsSignalledFromTheTimerThreadInRealTime) {
    platform::useRealTime();
    std::vector<std::uint8_t> data;
    EXPECT_EQ(readSector(2, 1, 5, data), SS_COMP);
    EXPECT_EQ(data, std::vector<std::uint8_t>(2048, 5));
    platform::useVirtualTime();
}

// The answer lands as the 900 ms wait ends: its status is final when the
// kit looks, but its signal is still to come. The kit takes that signal
// before it closes the event, so the manager never signals a closed one.
TEST_F(Manager, AnAnswerLandingAsTheWaitEndsIsReleasedOnlyAfterItsSignal) {
    aspiLoad();
    lendManager(holdSignal);
    heldSignals.clear();
    std::vector<std::uint8_t> data;
    EXPECT_EQ(readSector(2, 2, 4, data), SS_COMP);
    Sleep(10);
    lendManager(SetEvent);
    EXPECT_EQ(data, std::vector<std::uint8_t>(2048, 4));
    EXPECT_EQ(heldSignals, std::vector<BOOL>{TRUE});
    EXPECT_EQ(platform::pauseLog(),
              (std::vector<std::string>{"wait 900 timeout", "wait 900 signalled after 1", "sleep 10"}));
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/wnaspi32-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    setenv("WNASPI32_HOST", "0", 1);
    setenv("WNASPI32_DRIVES", makeBus(folder).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(folder);
    return result;
}
