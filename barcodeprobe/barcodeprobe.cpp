#include "barcodeprobe/barcodeprobe.h"

#include <array>
#include <cstring>

namespace barcodeprobe {
namespace {

constexpr std::uint8_t CD_CAPABILITIES_PAGE = 0x2A;
constexpr std::uint8_t READ_BAR_CODE_BIT = 0x80;
constexpr std::uint8_t UPC_BIT = 0x40;
constexpr unsigned MIN_MODE_DATA_LENGTH = 16;
constexpr unsigned MIN_DISC_INFORMATION_LENGTH = 32;
constexpr unsigned MIN_MCN_DATA_LENGTH = 20;

constexpr const char* YES = "YES, you have a good cd-rom";
constexpr const char* NO = "NO,  facked off your cd-rom\n";

using Receive = std::array<std::uint8_t, RECEIVE_SIZE>;

unsigned be16(const std::uint8_t* bytes) { return static_cast<unsigned>(bytes[0]) << 8 | bytes[1]; }

void setAllocationLength(Cdb& cdb, unsigned length) {
    cdb[7] = static_cast<std::uint8_t>(length >> 8);
    cdb[8] = static_cast<std::uint8_t>(length & 0xFF);
}

// MODE SENSE(10) of page 2Ah, current values; the page's byte 5 masked.
int capabilityBit(DeviceSpec device, std::uint8_t mask, std::FILE* out) {
    Cdb cdb{};
    cdb[0] = 0x5A;
    cdb[2] = CD_CAPABILITIES_PAGE;
    setAllocationLength(cdb, RECEIVE_SIZE);
    Receive answer{};
    if (scsiSend(device, cdb, CDB_SIZE, nullptr, answer.data(), RECEIVE_SIZE, DIR_IN) != 1) {
        std::fputs("-ERR: MODE SENSE\a\n", out);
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
    return answer[13] & mask;
}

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

// Without a device argument every query gets a fresh "TEAC" to search for.
class QueryDevice {
public:
    explicit QueryDevice(char* given) : given_(given) {}
    DeviceSpec next() {
        if (given_ != nullptr) return given_;
        std::strcpy(fresh_, DEFAULT_DEVICE);
        return fresh_;
    }

private:
    char* given_;
    char fresh_[8] = {};
};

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
        return -1;
    }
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
        return -1;
    }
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
    std::array<std::uint8_t, BAR_CODE_SIZE> barCode;
    std::array<std::uint8_t, MCN_SIZE> mcn;
    barCode.fill('0');
    mcn.fill('0');

    const int barCodeCapable = isReadBarCodeCapable(device.next(), out);
    if (barCodeCapable == -1) {
        std::fputs("-ERR: isReadBarCodeCapable\a\n", out);
        return -1;
    }
    std::fprintf(out, "Read Native  Bar Code Capable: %s\n", barCodeCapable != 0 ? YES : NO);
    if (barCodeCapable != 0) {
        const int status = readBarCode(device.next(), barCode.data(), out);
        printCode("Native  Bar Code: ", barCode.data(), barCode.size(), status, out);
    }

    const int upcCapable = isReadUPCCodeCapable(device.next(), out);
    if (upcCapable == -1) {
        std::fputs("-ERR: isReadUPCCodeCapable\a\n", out);
        return -1;
    }
    std::fprintf(out, "Read UPC/MCN Bar Code Capable: %s\n", upcCapable != 0 ? YES : NO);
    if (upcCapable != 0) {
        const int status = readUPCCode(device.next(), mcn.data(), out);
        printCode("UPC/MCN Bar Code: ", mcn.data(), mcn.size(), status, out);
    }
    return 0;
}

}  // namespace barcodeprobe
