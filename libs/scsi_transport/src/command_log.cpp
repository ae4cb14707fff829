// What the transport keeps of the commands it sends: one line each in the
// trace that CDKIT_TRACE names (every road, every drive, the bus scan's
// INQUIRY included), and the last failed command of the thread, which a
// program shows after its own message with reportFailedCommand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "mmc/sense_names.h"
#include "mmc/trace_line.h"
#include "scsi_transport/scsi_transport.h"
#include "transport_internal.h"

namespace {

constexpr std::size_t FIXED_SENSE_CODES = 14;  // key, ASC and ASCQ lie within

struct Failure {
    bool held = false;
    std::uint8_t cdb[CDB_MAX] = {};
    int cdbLength = 0;
    CommandResult result{};
};

thread_local Failure lastFailure;

// The trace's path, read from the environment once, at the first command the
// process sends, rather than searched for at every command ("" for none).
const std::string& tracePath() {
    static const std::string path = [] {
        const char* set = std::getenv("CDKIT_TRACE");
        return std::string(set != nullptr ? set : "");
    }();
    return path;
}

// The trace is appended to a regular file, or one it creates; anything else
// (a FIFO, which would hold the command until a reader came, a folder, a
// device) is refused by name, once for each path.
bool traceAccepted(const std::string& path) {
    static std::mutex mutex;
    static std::string refused;
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found) return true;
    const std::lock_guard<std::mutex> lock(mutex);
    if (refused != path) {
        refused = path;
        std::fprintf(stderr, "-ERR: CDKIT_TRACE: %s: not a regular file; no command traced there\n", path.c_str());
    }
    return false;
}

}  // namespace

namespace transport {

void traceCommand(const char* drive, const std::uint8_t* cdb, int cdbLength, std::uint32_t dataLength,
                  const char* direction, bool answered, const CommandResult& result) {
    const std::string& path = tracePath();
    if (path.empty()) return;
    std::string line = mmc::traceCommand(drive, cdb, cdbLength > 0 ? static_cast<std::size_t>(cdbLength) : 0,
                                         dataLength, dataLength == 0 ? "none" : direction);
    if (answered) {
        line += mmc::traceStatus(result.scsiStatus, result.senseLength >= FIXED_SENSE_CODES ? result.sense : nullptr);
    } else {
        // No drive ended the command: the transport's own status stands for it.
        line.append(" status=-- result=").append(std::to_string(result.status));
    }
    line += "\n";
    if (!traceAccepted(path)) return;
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

void noteCommand(const std::uint8_t* cdb, int cdbLength, const CommandResult& result) {
    constexpr int LISTED = 255;
    lastFailure.held = result.status != 1 && result.status != LISTED;
    if (!lastFailure.held) return;
    lastFailure.cdbLength = cdbLength < 0 ? 0 : cdbLength > CDB_MAX ? CDB_MAX : cdbLength;
    if (cdb != nullptr) std::memcpy(lastFailure.cdb, cdb, static_cast<std::size_t>(lastFailure.cdbLength));
    lastFailure.result = result;
}

}  // namespace transport

namespace {

// The report's two lines for a failed command.
std::string reportOf(const Failure& failure) {
    std::string cdb;
    for (int i = 0; i < failure.cdbLength; ++i)
        cdb.append(" ").append(mmc::hexByte(failure.cdb[i]));
    std::string text = "  CDB:" + cdb + "\n  sense: ";
    const CommandResult& result = failure.result;
    if (result.senseLength >= FIXED_SENSE_CODES) {
        text += mmc::describeSense(result.sense, result.senseLength);
    } else if (result.status == SS_PENDING) {
        text += "none (no answer within " + std::to_string(transport::ASPI_WAIT_MS) + " ms)";
    } else {
        text += "none (status " + std::to_string(result.status) + ")";
    }
    return text + "\n";
}

// Writes the report of the failed command held, if any, and lets it go;
// with onlyNew, not when its report is the one written last on this thread.
void report(bool onlyNew) {
    thread_local std::string lastWritten;
    Failure& failure = lastFailure;
    if (!failure.held) return;
    failure.held = false;
    std::string text = reportOf(failure);
    if (onlyNew && text == lastWritten) return;
    // The program's own message, wherever it went, comes first.
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    lastWritten = std::move(text);
}

}  // namespace

void reportFailedCommand() { report(false); }

void reportNewFailedCommand() { report(true); }
