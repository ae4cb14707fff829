// The bus scan: INQUIRY to every ASPI address, 16 host adapters by 8 targets
// at LUN 0, in one of four modes: listing on standard output, the line of the
// last device into a buffer, a search for a text, or a list of one type.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/aspi.h"
#include "scsi_transport/scsi_transport.h"
#include "transport_internal.h"

namespace {

constexpr int ADAPTERS = 16;
constexpr int TARGETS = 8;
constexpr std::uint8_t INQUIRY = 0x12;
constexpr std::uint32_t INQUIRY_LENGTH = 255;
constexpr std::size_t INQUIRY_BUFFER = 256;
constexpr std::size_t TEXT_OFFSET = 8;
constexpr std::size_t TEXT_MIN = 48;
constexpr std::size_t TEXT_MAX = INQUIRY_BUFFER - TEXT_OFFSET;
constexpr std::uint8_t DEVICE_TYPE_MASK = 0x1F;

enum class Mode { listing, lastLine, search, typeList };

struct Scan {
    explicit Scan(Mode m) : mode(m) {}
    Mode mode;
    char* out = nullptr;
    std::size_t outSize = 0;
    const char* text = nullptr;
    char* list = nullptr;
    std::size_t listSize = 0;
    int type = 0;
    transport::Address found;
};

// Bytes 8 on of the answer, as long as the larger of the additional length
// and 48, ending at its first zero byte.
std::string inquiryText(const std::uint8_t* answer) {
    const std::size_t length = std::min(std::max<std::size_t>(answer[4], TEXT_MIN), TEXT_MAX);
    const char* start = reinterpret_cast<const char*>(answer + TEXT_OFFSET);
    return std::string(start, strnlen(start, length));
}

std::string listingLine(int adapter, int target, const std::string& text, int type) {
    char line[SCAN_LINE_SIZE];
    std::snprintf(line, sizeof line, "%d.%d <-- %s (%d)\n", adapter, target, text.c_str(), type);
    return line;
}

// Copies text into a buffer of size bytes, cut short rather than overrun.
void putText(char* buffer, std::size_t size, const std::string& text) {
    if (size == 0) return;
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Appends a whole line to the type list, or nothing when it would not fit.
void appendLine(Scan& scan, const std::string& line) {
    const std::size_t used = strnlen(scan.list, scan.listSize);
    if (used + line.size() < scan.listSize) std::memcpy(scan.list + used, line.c_str(), line.size() + 1);
}

// Handles one answering device; true ends the scan.
bool visit(Scan& scan, int adapter, int target, const std::uint8_t* answer) {
    const std::string text = inquiryText(answer);
    const int type = answer[0] & DEVICE_TYPE_MASK;
    switch (scan.mode) {
        case Mode::listing:
            std::fputs(listingLine(adapter, target, text, type).c_str(), stdout);
            return false;
        case Mode::lastLine:
            putText(scan.out, scan.outSize, listingLine(adapter, target, text, type));
            return false;
        case Mode::search:
            if (text.find(scan.text) == std::string::npos) return false;
            scan.found = {adapter, target};
            return true;
        case Mode::typeList:
            if (type == scan.type) {
                char line[SCAN_LINE_SIZE];
                std::snprintf(line, sizeof line, "%d.%d <-- %s\n", adapter, target, text.c_str());
                appendLine(scan, line);
            }
            return false;
    }
    return false;
}

// Runs the scan; returns 0 when the manager has no host adapter, else 1, and
// whether a search found its device.
int run(Scan& scan, bool& found) {
    found = false;
    aspiLoad();
    if ((transport::manager().supportInfo() & 0xFF) == 0) return 0;
    Cdb inquiry = {};
    inquiry[0] = INQUIRY;
    inquiry[4] = static_cast<std::uint8_t>(INQUIRY_LENGTH);
    if (scan.mode == Mode::listing) std::fputs("\n", stdout);
    std::uint8_t answer[INQUIRY_BUFFER];
    for (int adapter = 0; adapter < ADAPTERS; ++adapter) {
        for (int target = 0; target < TARGETS; ++target) {
            // Cleared for each device, so that a short answer never shows
            // another device's bytes.
            std::memset(answer, 0, sizeof answer);
            if (aspiExec(adapter, target, inquiry, CDB_SIZE, nullptr, answer, INQUIRY_LENGTH, SRB_DIR_IN) != SS_COMP) {
                continue;
            }
            if (visit(scan, adapter, target, answer)) {
                found = true;
                return 1;
            }
        }
    }
    return 1;
}

Scan scanFor(char* out, const char* text, std::size_t outSize) {
    Scan scan(out == nullptr ? Mode::listing : text == nullptr ? Mode::lastLine : Mode::search);
    scan.out = out;
    scan.outSize = outSize;
    scan.text = text;
    return scan;
}

// Writes "%d.%d" into out when it fits in outSize bytes with its terminator.
bool writeAddress(char* out, std::size_t outSize, transport::Address address) {
    char text[8];
    const int length = std::snprintf(text, sizeof text, "%d.%d", address.adapter, address.target);
    if (length < 0 || static_cast<std::size_t>(length) >= outSize) return false;
    std::memcpy(out, text, static_cast<std::size_t>(length) + 1);
    return true;
}

}  // namespace

namespace transport {

SearchResult searchBus(const char* text, char* out, std::size_t outSize, Address& found) {
    Scan scan = scanFor(out, text, outSize);
    bool matched = false;
    run(scan, matched);
    if (!matched) return SearchResult::notFound;
    found = scan.found;
    return writeAddress(out, outSize, found) ? SearchResult::written : SearchResult::foundNotWritten;
}

}  // namespace transport

int scanBus(char* out, const char* text, std::size_t outSize) {
    Scan scan = scanFor(out, text, outSize);
    bool matched = false;
    const int result = run(scan, matched);
    if (matched) writeAddress(out, outSize, scan.found);
    return result;
}

int scanBusByType(char* list, char* out, const char* text, int type, std::size_t listSize, std::size_t outSize) {
    if (list == nullptr) return scanBus(out, text, outSize);
    if (listSize > 0) list[0] = '\0';
    Scan scan(Mode::typeList);
    scan.list = list;
    scan.listSize = listSize;
    scan.type = type;
    bool matched = false;
    return run(scan, matched);
}
