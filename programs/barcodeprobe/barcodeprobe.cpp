/*
 * Asks a CD drive whether it can read the disc's native bar code and its UPC/MCN, and prints the
 * codes. run looks for the drive first, then hands two CodeReport records to report, which makes
 * the capability query and, if the bit is set, the matching read. Both capability queries go
 * through capabilityBit, which sends a MODE SENSE each time. Answers are checked by their own
 * length fields before bytes are picked out of them.
 */
#include "barcodeprobe/barcodeprobe.h"

#include <array>
#include <cstring>

#include "mmc/byte_order.h"

namespace barcodeprobe {
namespace {

constexpr std::uint8_t CD_CAPABILITIES_PAGE = 0x2A;
constexpr std::uint8_t READ_BAR_CODE_BIT = 0x80;
constexpr std::uint8_t UPC_BIT = 0x40;
// The length fields in the answers do not count the bytes up to their own end: 16 means 18 bytes
// of mode data, 32 means 34 of disc information, and 20 means 24 of sub-channel data.
constexpr unsigned MIN_MODE_DATA_LENGTH = 16;
constexpr unsigned MIN_DISC_INFORMATION_LENGTH = 32;
constexpr unsigned MIN_MCN_DATA_LENGTH = 20;

constexpr const char* YES = "YES, you have a good cd-rom";
// This text ends its own line, so the newline that report adds leaves a blank line after it,
// unlike after YES.
constexpr const char* NO = "NO,  facked off your cd-rom\n";

using Receive = std::array<std::uint8_t, RECEIVE_SIZE>;

using mmc::be16;

// The length goes big-endian into bytes 7 and 8: 256 becomes 01h 00h.
void setAllocationLength(Cdb& cdb, unsigned length) { mmc::putBe16(&cdb[7], length); }

// MODE SENSE(10) of page 2Ah, current values; the page's byte 5 masked.
int capabilityBit(DeviceSpec device, std::uint8_t mask, std::FILE* out) {
    Cdb cdb{};
    cdb[0] = 0x5A;
    cdb[2] = CD_CAPABILITIES_PAGE;
    setAllocationLength(cdb, RECEIVE_SIZE);
    // Zeroed first, so that after a short answer the checks below see zeros, not stray bytes.
    Receive answer{};
    if (scsiSend(device, cdb, CDB_SIZE, nullptr, answer.data(), RECEIVE_SIZE, DIR_IN) != 1) {
        std::fputs("-ERR: MODE SENSE\a\n", out);
        reportFailedCommand();
        return -1;
    }
    if (be16(answer.data()) < MIN_MODE_DATA_LENGTH) {
        std::fputs("-ERR: non-STANDART SENSE INFO\a\n", out);
        return -1;
    }
    // The page follows the 8-byte header; its first byte must be 2Ah whole.
    if (answer[8] != CD_CAPABILITIES_PAGE) {
        std::fputs("-ERR: CD-ROM DEVICE MODE SENSE ERROR\a\n", out);
        return -1;
    }
    // Byte 13 is the 8-byte header plus page byte 5. The bit is returned in place: C3h with mask
    // 40h gives 64, so callers must test for non-zero, not for 1.
    return answer[13] & mask;
}

// Status 0 prints one dash per byte in place of the code: "- - -" for size 3, with no trailing
// space.
void printCode(const char* label, const std::uint8_t* code, std::size_t size, int status, std::FILE* out) {
    std::fputs(label, out);
    for (std::size_t i = 0; i < size; ++i) {
        if (status != 0)
            std::fprintf(out, "%02X ", code[i]);
        else
            std::fputs(i + 1 < size ? "- " : "-", out);
    }
    std::fputs("\n", out);
}

// Without a device argument every query gets a fresh "TEAC" to search for;
// the first query takes the copy that the reach check has searched already.
class QueryDevice {
public:
    explicit QueryDevice(char* given) : given_(given) { std::strcpy(fresh_, DEFAULT_DEVICE); }
    DeviceSpec first() { return given_ != nullptr ? given_ : fresh_; }
    // With the default name every call returns the same buffer, so a result must be used before
    // the next call rewrites it.
    DeviceSpec next() {
        if (given_ != nullptr) return given_;
        if (firstTaken_) std::strcpy(fresh_, DEFAULT_DEVICE);
        firstTaken_ = true;
        return fresh_;
    }

private:
    char* given_;
    // Has room for a default name of at most 7 characters and its ending zero.
    char fresh_[8] = {};
    bool firstTaken_ = false;
};

// One half of the report: a capability query, its line, and the code where
// the drive can read it.
struct CodeReport {
    int (*capable)(DeviceSpec device, std::FILE* out);
    const char* failure;
    const char* capableLabel;
    int (*read)(DeviceSpec device, std::uint8_t* result, std::FILE* out);
    const char* codeLabel;
};

// False when the capability query failed: the run ends with -1.
bool report(const CodeReport& half, QueryDevice& device, std::uint8_t* code, std::size_t size, std::FILE* out) {
    const int capable = half.capable(device.next(), out);
    if (capable == -1) {
        std::fputs(half.failure, out);
        return false;
    }
    std::fputs(half.capableLabel, out);
    std::fputs(capable != 0 ? YES : NO, out);
    std::fputs("\n", out);
    // The read runs while the arguments are evaluated, and code is passed as a pointer, so
    // printCode sees the bytes the read has just stored.
    if (capable != 0) printCode(half.codeLabel, code, size, half.read(device.next(), code, out), out);
    return true;
}

}  // namespace

int isReadBarCodeCapable(DeviceSpec device, std::FILE* out) { return capabilityBit(device, READ_BAR_CODE_BIT, out); }

int isReadUPCCodeCapable(DeviceSpec device, std::FILE* out) { return capabilityBit(device, UPC_BIT, out); }

int readBarCode(DeviceSpec device, std::uint8_t* result, std::FILE* out) {
    Cdb cdb{};
    cdb[0] = 0x51;  // READ DISC INFORMATION
    setAllocationLength(cdb, RECEIVE_SIZE);
    Receive answer{};
    if (scsiSend(device, cdb, CDB_SIZE, nullptr, answer.data(), RECEIVE_SIZE, DIR_IN) != 1) {
        std::fputs("-ERR: DISK INFO\a\n", out);
        reportFailedCommand();
        return -1;
    }
    // Too short an answer counts as no bar code rather than an error, and result stays untouched.
    if (be16(answer.data()) < MIN_DISC_INFORMATION_LENGTH) return 0;
    std::memcpy(result, answer.data() + 24, BAR_CODE_SIZE);
    return 1;
}

int readUPCCode(DeviceSpec device, std::uint8_t* result, std::FILE* out) {
    Cdb cdb{};
    cdb[0] = 0x42;  // READ SUB-CHANNEL
    cdb[2] = 0x40;  // SubQ
    cdb[3] = 0x02;  // media catalog number
    setAllocationLength(cdb, 256);
    Receive answer{};
    if (scsiExec(device, cdb, CDB_SIZE, nullptr, answer.data(), RECEIVE_SIZE, DIR_IN) != 1) {
        std::fputs("-ERR: SENS SCSI CMD\n", out);
        reportFailedCommand();
        return -1;
    }
    // This answer carries its data length in bytes 2 and 3, not at the start as the other two do.
    if (be16(answer.data() + 2) < MIN_MCN_DATA_LENGTH) {
        std::fputs("-ERR: non-standart Bar-Code or ISRC\a\n", out);
        return -1;
    }
    if ((answer[8] & 0x80) == 0) return 0;  // MCVal clear
    std::memcpy(result, answer.data() + 9, MCN_SIZE);
    return 1;
}

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    std::fprintf(err, "BAR CODE READER by Varnhold (%s) for Tresk\n", CONTACT);
    QueryDevice device(argc > 1 ? argv[1] : nullptr);
    // The search must come before the first next call, which hands out the copy searched here.
    if (findDrive(device.first()) == 0) return EXIT_NO_DRIVE;
    std::array<std::uint8_t, BAR_CODE_SIZE> barCode;
    std::array<std::uint8_t, MCN_SIZE> mcn;
    barCode.fill('0');
    mcn.fill('0');
    const CodeReport barCodeReport{isReadBarCodeCapable, "-ERR: isReadBarCodeCapable\a\n",
                                   "Read Native  Bar Code Capable: ", readBarCode, "Native  Bar Code: "};
    const CodeReport mcnReport{isReadUPCCodeCapable, "-ERR: isReadUPCCodeCapable\a\n",
                               "Read UPC/MCN Bar Code Capable: ", readUPCCode, "UPC/MCN Bar Code: "};
    if (!report(barCodeReport, device, barCode.data(), barCode.size(), out)) return -1;
    if (!report(mcnReport, device, mcn.data(), mcn.size(), out)) return -1;
    return 0;
}

}  // namespace barcodeprobe
