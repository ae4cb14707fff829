#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "drivetwin/capture.h"
#include "drivetwin/writers.h"
#include "mmc/msf.h"
#include "mmc/sense.h"

namespace drivetwin {
namespace {

volatile std::sig_atomic_t stopAsked = 0;

extern "C" void onInterrupt(int) { stopAsked = 1; }

std::string hex(const std::vector<std::uint8_t>& bytes) {
    return bytes.empty() ? "-" : hexText(bytes.data(), bytes.size(), false);
}

// Hex of `size` bytes ("-" for none where none may be).
bool unhex(const std::string& text, std::size_t size, std::vector<std::uint8_t>& out) {
    if (text == "-") return true;
    if (text.size() != 2 * size) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string two = text.substr(i, 2);
        const unsigned long v = std::strtoul(two.c_str(), &end, 16);
        if (*end != '\0' || two[0] == '-' || two[0] == '+' || two[0] == ' ') return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// Hex of a sense as the drive gave it: 14 to mmc::SENSE_MAX bytes.
bool unhexSense(const std::string& text, std::vector<std::uint8_t>& out) {
    const std::size_t size = text.size() / 2;
    return text == "-" || (size >= 14 && size <= mmc::SENSE_MAX && unhex(text, size, out));
}

bool readFailure(std::istringstream& in, SectorFailure& f) {
    std::string sense;
    long long lba = 0;
    if (!(in >> lba >> f.status >> sense) || lba < -mmc::LBA_OFFSET || lba > 450000 || !unhexSense(sense, f.sense))
        return false;
    f.lba = static_cast<std::int32_t>(lba);
    std::string extra;
    return !(in >> extra);
}

// "LBA POINTERS" of a C2 sector, "LBA N" of an unstable one.
bool readMark(std::istringstream& in, bool c2, std::vector<SectorMark>& marks) {
    long long lba = 0;
    long long goodAfter = 0;
    std::string pointers;
    std::vector<std::uint8_t> bytes;
    if (!(in >> lba) || lba < -mmc::LBA_OFFSET || lba > 450000 ||
        (c2 && (!(in >> pointers) || pointers == "-" || !unhex(pointers, C2_POINTERS, bytes))) ||
        (!c2 && (!(in >> goodAfter) || goodAfter < 0 || goodAfter > SETTLE_READS + 255))) {
        return false;
    }
    marks.push_back(SectorMark{c2 ? SectorMark::Kind::c2 : SectorMark::Kind::unstable, static_cast<std::int32_t>(lba),
                               static_cast<unsigned>(goodAfter), bytes});
    std::string extra;
    return !(in >> extra);
}

}  // namespace

void watchInterrupts() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interrupted() { return stopAsked != 0; }

bool writeState(const std::string& path, const CaptureState& state, const std::string& toc) {
    std::ostringstream out;
    out << "# drivetwin capture state: the next record to read, the sectors that failed and those read with C2\n"
           "# errors or unstable\n";
    out << "toc = " << toc << "\n";
    out << "next = " << state.next << "\n";
    if (!state.readCdRefusal.empty()) out << "read_cd_refused = " << hex(state.readCdRefusal) << "\n";
    for (const SectorFailure& f : state.failures) {
        out << "failed = " << f.lba << " " << f.status << " " << hex(f.sense) << "\n";
    }
    for (const SectorMark& m : state.marks) {
        if (m.kind == SectorMark::Kind::c2) {
            out << "c2 = " << m.lba << " " << hex(m.pointers) << "\n";
        } else {
            out << "unstable = " << m.lba << " " << m.goodAfter << "\n";
        }
    }
    return writeWhole(path, out.str());
}

bool readState(const std::string& path, std::int64_t records, const std::string& toc, CaptureState& state,
               std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the file";
        return false;
    }
    // The disc first: the lines of another disc's capture may not fit this one.
    bool sameDisc = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, equals, value;
        if (words >> key >> equals >> value && key == "toc" && equals == "=") sameDisc = value == toc;
    }
    if (!sameDisc) {
        error = path + ": the disc in the drive is not the one this capture began on";
        return false;
    }
    in.clear();
    in.seekg(0);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::istringstream words(line);
        std::string key, equals;
        if (line.empty() || line[0] == '#') continue;
        words >> key >> equals;
        bool ok = equals == "=";
        if (ok && key == "toc") {
            std::string value;
            ok = static_cast<bool>(words >> value);
        } else if (ok && key == "next") {
            ok = static_cast<bool>(words >> state.next) && state.next >= 0 && state.next <= records;
        } else if (ok && key == "read_cd_refused") {
            std::string sense;
            ok = static_cast<bool>(words >> sense) && sense != "-" && unhexSense(sense, state.readCdRefusal) &&
                 refusesCommand(state.readCdRefusal);
        } else if (ok && (key == "c2" || key == "unstable")) {
            ok = state.marks.size() < static_cast<std::size_t>(records) && readMark(words, key == "c2", state.marks);
        } else if (ok && key == "failed") {
            SectorFailure f;
            ok = state.failures.size() < static_cast<std::size_t>(records) && readFailure(words, f);
            state.failures.push_back(f);
        } else {
            ok = false;
        }
        if (!ok) {
            error = path + ":" + std::to_string(number) + ": not a line of a capture state";
            return false;
        }
    }
    return true;
}

void keepRecords(CaptureState& state, std::int64_t records, const DiscLayout& layout) {
    if (records >= state.next) return;
    state.next = std::max<std::int64_t>(records, 0);
    const auto past = [&](std::int32_t lba) { return layout.recordOf(lba) >= state.next; };
    std::erase_if(state.failures, [&](const SectorFailure& f) { return past(f.lba); });
    std::erase_if(state.marks, [&](const SectorMark& m) { return past(m.lba); });
}

}  // namespace drivetwin
