#include <algorithm>
#include <cstdio>

#include "drivetwin/queries.h"
#include "drivetwin/writers.h"
#include "mmc/byte_order.h"
#include "mmc/sense.h"

namespace drivetwin {
namespace {

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) { return hexText(bytes, count, true); }

// The text of INQUIRY bytes [from, from + size), blanks at the end dropped;
// empty when it holds a byte a drive file cannot carry in a value.
std::string field(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t size) {
    if (data.size() < from + size) return {};
    std::string text(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(from + size));
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '#'; })) return {};
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    return text;
}

void key(std::string& out, const char* name, const std::string& value) {
    if (!value.empty()) out += std::string(name) + " = " + value + "\n";
}

void identity(std::string& out, const std::vector<Exchange>& answers) {
    if (const Exchange* inquiry = find(answers, {0x12, 0x00, 0x00})) {
        key(out, "vendor", field(inquiry->data, 8, 8));
        key(out, "product", field(inquiry->data, 16, 16));
        key(out, "revision", field(inquiry->data, 32, 4));
        key(out, "vendor_specific", field(inquiry->data, 36, 20));
    }
    if (const Exchange* serial = find(answers, {0x12, 0x01, 0x80}); serial != nullptr && serial->data.size() > 4) {
        key(out, "serial", field(serial->data, 4, std::min<std::size_t>(serial->data.size() - 4, 20)));
    }
    if (const Exchange* page = find(answers, {0x5A, 0x00, 0x2A}); page != nullptr && page->data.size() >= 8) {
        const std::size_t at = 8 + std::size_t{mmc::be16(&page->data[6])} + 5;
        if (at < page->data.size() && (page->data[at - 5] & 0x3F) == 0x2A) {
            const std::uint8_t bits = page->data[at];
            key(out, "read_bar_code", (bits & 0x80) != 0 ? "yes" : "no");
            key(out, "read_upc", (bits & 0x40) != 0 ? "yes" : "no");
            key(out, "read_isrc", (bits & 0x20) != 0 ? "yes" : "no");
        }
    }
    if (const Exchange* info = find(answers, {0x51, 0x00}); info != nullptr && info->data.size() >= 32 && (info->data[7] & 0x40) != 0) {
        key(out, "bar_code", hexBytes(&info->data[24], 8));
    }
}

// A refusal as key, ASC and ASCQ where the virtual drive makes the same
// sense from them, else as the whole sense the drive gave.
std::string refusal(const std::vector<std::uint8_t>& sense, const std::string& selector) {
    return "fail = " + selector + " " + senseValue(sense, false, 0) + "\n";
}

void command(std::string& out, const Exchange& e) {
    const std::string selector = "[" + cdbSelector(e) + "]";
    if (e.hostError()) {
        out += "host_error = " + selector + "\n";
        return;
    }
    const bool refused = !e.good() && e.hasSense() && e.senseKey() != 0;
    const std::string answer = e.good() ? hexBytes(e.data.data(), e.data.size()) : failureText(e);
    switch (e.replay) {
    case Exchange::Replay::answer:
        if (e.good()) {
            out += "answer = " + selector + (e.data.empty() ? "" : " ") + answer + "\n";
        } else {
            out += refused ? refusal(e.sense, selector) : "# no sense to replay: " + selector + " " + answer + "\n";
        }
        return;
    case Exchange::Replay::position:
        out += refused ? refusal(e.sense, selector)
                       : "# not replayed, the head's position when asked: " + selector + " " + answer + "\n";
        return;
    case Exchange::Replay::probe:
        out += "# read from the image: " + selector + " " + (e.good() ? "answered" : answer) + "\n";
        return;
    }
}

// The MODE SELECT that goes with a MODE SENSE of the same CDB length (15h
// with 1Ah, 55h with 5Ah); 0 for any other operation code.
std::uint8_t modeSelectOf(std::uint8_t opcode) { return opcode == 0x1A ? 0x15 : opcode == 0x5A ? 0x55 : 0; }

// A command the drive does not have (05/20/00) is refused whatever its CDB:
// one line for its operation code. A drive without a MODE SENSE has no MODE
// SELECT of its length either (an ATAPI drive has only the 10-byte forms):
// its twin refuses that too, though drivetwin, which sends only reads,
// never asked it.
void commands(std::string& out, const std::vector<Exchange>& answers) {
    out += "\n# What the drive answered, command by command (\"..\": the allocation length).\n";
    std::vector<std::uint8_t> refusedOpcodes;
    for (const Exchange& e : answers) {
        const std::uint8_t opcode = e.cdb[0];
        const bool unknown = !e.good() && refusesCommand(e.sense);
        if (std::find(refusedOpcodes.begin(), refusedOpcodes.end(), opcode) != refusedOpcodes.end() && unknown)
            continue;
        if (unknown) {
            refusedOpcodes.push_back(opcode);
            out += refusal(e.sense, hexBytes(&opcode, 1));
            if (const std::uint8_t select = modeSelectOf(opcode); select != 0) {
                out += "# and so MODE SELECT, which was not asked: the drive has no MODE SENSE of its length\n";
                out += refusal(e.sense, hexBytes(&select, 1));
            }
            continue;
        }
        command(out, e);
    }
}

std::string rangeText(std::int32_t first, std::int32_t last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

// The sense of a failed sector as its line gives it: key, ASC and ASCQ where
// the virtual drive makes that sense, naming the sector, else the whole sense.
std::string senseText(const SectorFailure& f) {
    return f.sense.size() < 14 ? std::string{} : senseValue(f.sense, true, static_cast<std::uint32_t>(f.lba));
}

// Runs of neighbouring LBAs that failed alike become one range.
void sectors(std::string& out, const std::vector<SectorFailure>& failures) {
    if (failures.empty()) return;
    out += "\n# The sectors that failed, as the drive refused them.\n";
    for (std::size_t i = 0; i < failures.size();) {
        std::size_t j = i + 1;
        const std::string sense = senseText(failures[i]);
        while (j < failures.size() && failures[j].lba == failures[j - 1].lba + 1 && senseText(failures[j]) == sense) ++j;
        const std::string lbas = rangeText(failures[i].lba, failures[j - 1].lba);
        if (sense.empty()) {
            out += "# no sense to replay: " + lbas + " status " + std::to_string(failures[i].status) + "\n";
        } else if (sense == "03 11 00") {
            out += "unreadable = " + lbas + "\n";
        } else {
            out += "read_error = " + lbas + " " + sense + "\n";
        }
        i = j;
    }
}

// Runs of neighbouring sectors read with C2 errors, or unstable alike, one
// line each.
void marks(std::string& out, const CaptureState& state) {
    std::vector<SectorMark> sorted = state.marks;
    if (sorted.empty()) return;
    std::sort(sorted.begin(), sorted.end(), [](const SectorMark& a, const SectorMark& b) {
        return a.lba != b.lba ? a.lba < b.lba : a.kind < b.kind;
    });
    out +=
        "\n# The sectors read with C2 errors (stored as the drive gave them, with the C2 pointers it gave)\n"
        "# and those that read differently from one read to the next (stored as their good reads gave them,\n"
        "# or as most reads did).\n";
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j].lba == sorted[j - 1].lba + 1 && sorted[j].kind == sorted[i].kind &&
               sorted[j].goodAfter == sorted[i].goodAfter && sorted[j].pointers == sorted[i].pointers) {
            ++j;
        }
        const std::string lbas = rangeText(sorted[i].lba, sorted[j - 1].lba);
        if (sorted[i].kind == SectorMark::Kind::c2) {
            const std::vector<std::uint8_t>& pointers = sorted[i].pointers;
            out += "c2_bits = " + lbas + " " + hexText(pointers.data(), pointers.size(), true) + "\n";
        } else {
            out += "unstable = " + lbas +
                   (sorted[i].goodAfter == 0 ? std::string{} : " after " + std::to_string(sorted[i].goodAfter)) + "\n";
        }
        i = j;
    }
}

}  // namespace

std::string cdbSelector(const Exchange& e) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < e.cdb.size(); ++i) {
        const bool allocation = e.allocationAt >= 0 && static_cast<int>(i) >= e.allocationAt &&
                                static_cast<int>(i) < e.allocationAt + e.allocationBytes;
        if (allocation) {
            std::snprintf(two, sizeof two, i == 0 ? ".." : " ..");
        } else {
            std::snprintf(two, sizeof two, i == 0 ? "%02X" : " %02X", e.cdb[i]);
        }
        out += two;
    }
    return out;
}

std::string driveFileText(const TwinSummary& summary, const std::vector<Exchange>& answers, const CaptureState& state) {
    std::string out = "# The twin of " + summary.device + ", captured by drivetwin.\n";
    char progress[160];
    std::snprintf(progress, sizeof progress, "# capture: %lld of %lld sectors read", static_cast<long long>(summary.sectorsRead),
                  static_cast<long long>(summary.sectorCount));
    out += progress;
    if (summary.sectorsRead >= summary.sectorCount) {
        out += ", complete\n";
    } else {
        out += summary.stopped.empty() ? "; not finished" : "; stopped: " + summary.stopped;
        out += " (drivetwin --resume goes on; the sectors not read answer MEDIUM ERROR)\n";
    }
    out += "image = " + summary.imageName + "\n";
    identity(out, answers);
    commands(out, answers);
    if (state.readCdRefusal.size() >= 14) {
        out += state.readCdMsf ? "\n# The drive has no READ CD: the sectors were read by READ CD MSF.\n"
                               : "\n# The drive has no READ CD: the sectors were read by READ(10), user data only.\n";
        out += refusal(state.readCdRefusal, "BE");
    }
    if (state.readCdRefusal.empty() && !state.c2Pointers) {
        out += "\n# The drive gives no C2 error pointers with READ CD.\nc2_pointers = none\n";
    }
    if (state.noSubchannel) {
        out += "\n# The drive gives no sub-channel with READ CD: the sub-channel file holds zeros.\n";
    }
    sectors(out, state.failures);
    marks(out, state);
    return out;
}

}  // namespace drivetwin
