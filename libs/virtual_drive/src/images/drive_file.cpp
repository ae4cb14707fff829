#include "drive_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "drive_file_model.h"
#include "mmc/sense.h"
#include "text_lines.h"

namespace virtual_drive {

namespace {

// Where ".." may stand in a CDB of operation code opcode: the bytes of its
// allocation length, as a message names them.
std::string allocationBytesText(std::uint8_t opcode) {
    const AllocationField f = allocationField(opcode);
    char code[8];
    std::snprintf(code, sizeof code, "%02Xh", opcode);
    if (f.bytes == 0) {
        return std::string(code) + " has none";
    }
    const std::string first = std::to_string(f.at);
    return "in " + std::string(code) + ", byte" +
           (f.bytes == 1 ? " " + first : "s " + first + "-" + std::to_string(f.at + f.bytes - 1));
}

// "[12 01 80 .. .. 00]": hex bytes and ".." (any value), at most
// CDB_PATTERN_MAX, the first a byte; ".." stands only for a byte of the
// allocation length of the operation code, which any value matches.
bool parseCdbPattern(const std::string& text, CommandSelector& out, std::string& why) {
    for (const std::string& w : splitWords(text)) {
        std::vector<std::uint8_t> byte;
        if (w == ".." && out.length > 0) {
            if (!allocationField(out.bytes[0]).holds(out.length)) {
                why = "\"..\" stands only for a byte of the allocation length: " + allocationBytesText(out.bytes[0]);
                return false;
            }
            if (!out.addOpenByte()) {
                return false;
            }
        } else if (w.size() != 2 || !parseHexBytes(w, byte) || !out.addByte(byte[0])) {
            return false;
        }
    }
    out.opcode = out.bytes[0];
    return out.length > 0;
}

// "*", "BE", "0xBE", "BEh" or a CDB pattern in brackets, each optionally
// followed by "#n".
bool parseSelector(const std::string& text, CommandSelector& out, std::string& why) {
    std::string op = text;
    const auto close = text.find(']');
    const auto hash = text.find('#', close == std::string::npos ? 0 : close);
    if (hash != std::string::npos) {
        long long n = 0;
        if (!parseInteger(text.substr(hash + 1), n) || n < 1 || n > 0xFFFFFFFFLL) {
            return false;
        }
        out.occurrence = static_cast<unsigned>(n);
        op = text.substr(0, hash);
    }
    if (!op.empty() && op.front() == '[') {
        return op.size() >= 2 && op.back() == ']' && parseCdbPattern(op.substr(1, op.size() - 2), out, why);
    }
    op = lowerCase(op);
    if (op == "*") {
        out.opcode = -1;
        return true;
    }
    if (op.rfind("0x", 0) == 0) {
        op = op.substr(2);
    } else if (op.size() == 3 && op.back() == 'h') {
        op.pop_back();
    }
    if (op.empty() || op.size() > 2 || !std::all_of(op.begin(), op.end(), [](unsigned char c) {
            return std::isxdigit(c) != 0;
        })) {
        return false;
    }
    out.opcode = static_cast<int>(std::stoul(op, nullptr, 16));
    return true;
}

// The selector at the start of a value (its first word, or a bracketed
// pattern with what follows the bracket up to a blank) and the rest.
bool splitSelector(const std::string& value, CommandSelector& which, std::string& rest, std::string& why) {
    std::size_t from = 0;
    if (!value.empty() && value.front() == '[') {
        from = value.find(']');
        if (from == std::string::npos) {
            return false;
        }
    }
    std::size_t end = value.find_first_of(" \t", from);
    if (end == std::string::npos) {
        end = value.size();
    }
    rest = trim(value.substr(end));
    return parseSelector(value.substr(0, end), which, why);
}

std::string restAfter(const std::vector<std::string>& w, std::size_t first) {
    std::string out;
    for (std::size_t i = first; i < w.size(); ++i) {
        out += w[i] + " ";
    }
    return out;
}

}  // namespace

// "16", "20-25", several separated by commas.
bool parseRanges(const std::string& value, std::vector<LbaRange>& out) {
    bool any = false;
    for (std::size_t from = 0; from <= value.size();) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        const std::string item = trim(value.substr(from, comma - from));
        from = comma + 1;
        const auto dash = item.find('-', 1);
        long long first = 0;
        long long last = 0;
        if (dash == std::string::npos) {
            if (!parseInteger(item, first)) {
                return false;
            }
            last = first;
        } else if (!parseInteger(item.substr(0, dash), first) || !parseInteger(item.substr(dash + 1), last)) {
            return false;
        }
        if (first > last || first < -150 || last > 0x7FFFFFFF) {
            return false;
        }
        out.push_back(LbaRange{static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)});
        any = true;
    }
    return any;
}

namespace {

bool parseDelay(const std::string& value, DriveSettings& s, std::string& why) {
    DelayFault f;
    std::string rest;
    long long ms = 0;
    if (splitWords(value).size() == 1 && parseInteger(value, ms)) {
        f.which.opcode = -1;
    } else if (!splitSelector(value, f.which, rest, why) || splitWords(rest).size() != 1 || !parseInteger(rest, ms)) {
        return false;
    }
    if (ms < 0 || ms > 3600000) {
        return false;
    }
    f.ms = static_cast<std::uint32_t>(ms);
    s.delays.add(f);
    return true;
}

bool parseOverride(const std::string& value, DriveSettings& s, std::string& why) {
    OverrideFault f;
    std::string rest;
    if (!splitSelector(value, f.which, rest, why)) {
        return false;
    }
    const auto w = splitWords(rest);
    long long offset = 0;
    if (w.size() < 3 || lowerCase(w[0]) != "at" || !parseInteger(w[1], offset) || offset < 0 || offset > 0xFFFFFF ||
        !parseHexBytes(restAfter(w, 2), f.bytes) || f.bytes.empty()) {
        return false;
    }
    f.offset = static_cast<std::uint32_t>(offset);
    s.overrides.add(f);
    return true;
}

// KEY ASC ASCQ in hex, the key from 1 to Fh.
bool parseSense(const std::string& text, std::uint8_t& key, std::uint8_t& asc, std::uint8_t& ascq) {
    std::vector<std::uint8_t> sense;
    if (splitWords(text).size() != 3 || !parseHexBytes(text, sense) || sense.size() != 3 || sense[0] == 0 ||
        sense[0] > 0x0F) {
        return false;
    }
    key = sense[0];
    asc = sense[1];
    ascq = sense[2];
    return true;
}

// The whole fixed-format sense as a drive gave it: 14 to mmc::SENSE_MAX
// bytes, response code 70h or 71h (F0h or F1h with the information field
// valid), a sense key.
bool parseWholeSense(const std::string& text, std::uint8_t& key, std::uint8_t& asc, std::uint8_t& ascq,
                     std::vector<std::uint8_t>& whole) {
    std::vector<std::uint8_t> sense;
    if (!parseHexBytes(text, sense) || sense.size() < 14 || sense.size() > mmc::SENSE_MAX ||
        ((sense[0] & 0x7F) != 0x70 && (sense[0] & 0x7F) != 0x71) || (sense[2] & 0x0F) == 0) {
        return false;
    }
    key = sense[2] & 0x0F;
    asc = sense[12];
    ascq = sense[13];
    whole = std::move(sense);
    return true;
}

// The sense of a fail or read_error line: KEY ASC ASCQ, or the whole sense.
template <class Fault>
bool parseAnySense(const std::string& text, Fault& f) {
    return parseSense(text, f.key, f.asc, f.ascq) || parseWholeSense(text, f.key, f.asc, f.ascq, f.sense);
}

bool parseFail(const std::string& value, DriveSettings& s, std::string& why) {
    FailFault f;
    std::string rest;
    if (!splitSelector(value, f.which, rest, why) || !parseAnySense(rest, f)) {
        return false;
    }
    s.failures.add(std::move(f));
    return true;
}

// "SELECTOR HEX ...": a GOOD answer of those bytes (none: no data).
bool parseAnswer(const std::string& value, DriveSettings& s, std::string& why) {
    AnswerFault a;
    std::string rest;
    if (!splitSelector(value, a.which, rest, why) || !parseHexBytes(rest, a.bytes) || a.bytes.size() > ANSWER_MAX) {
        return false;
    }
    s.answers.add(std::move(a));
    return true;
}

// "SELECTOR": the host adapter ends the command with an error.
bool parseHostError(const std::string& value, DriveSettings& s, std::string& why) {
    HostErrorFault f;
    std::string rest;
    if (!splitSelector(value, f.which, rest, why) || !rest.empty()) {
        return false;
    }
    s.hostErrors.add(std::move(f));
    return true;
}

// "LBAS SENSE": the LBAs and ranges run on while a comma joins the next
// word ("16, 20-25"); the words after them are the sense, KEY ASC ASCQ or
// the whole sense.
bool parseReadError(const std::string& value, DriveSettings& s) {
    const auto w = splitWords(value);
    std::size_t senseAt = 0;
    while (senseAt < w.size()) {
        const bool joined = w[senseAt].back() == ',' || (senseAt + 1 < w.size() && w[senseAt + 1].front() == ',');
        ++senseAt;
        if (!joined) {
            break;
        }
    }
    ReadError e;
    if (senseAt >= w.size() || !parseAnySense(restAfter(w, senseAt), e)) {
        return false;
    }
    std::string lbas;
    for (std::size_t i = 0; i < senseAt; ++i) {
        lbas += w[i] + " ";
    }
    return parseSectorFaults(lbas, s.readErrors, e);
}

bool parseFixedHex(const std::string& value, std::size_t size, std::vector<std::uint8_t>& out) {
    out.clear();
    return parseHexBytes(value, out) && (size == 0 ? !out.empty() : out.size() == size);
}

bool parseIdentity(const std::string& key, const std::string& value, DriveSettings& s, bool& known) {
    known = true;
    if (key == "vendor") {
        s.vendor = value;
    } else if (key == "product") {
        s.product = value;
    } else if (key == "revision") {
        s.revision = value;
    } else if (key == "vendor_specific") {
        s.vendorSpecific = value;
    } else if (key == "serial") {
        s.serial = value.substr(0, 20);
    } else if (key == "read_bar_code") {
        return parseYesNo(value, s.readBarCode);
    } else if (key == "read_upc") {
        return parseYesNo(value, s.readUpc);
    } else if (key == "read_isrc") {
        return parseYesNo(value, s.readIsrc);
    } else if (key == "report_recovered") {
        return parseYesNo(value, s.reportRecovered);
    } else {
        known = false;
    }
    return true;
}

bool parseMedium(const std::string& key, const std::string& value, DriveSettings& s, bool& known) {
    known = true;
    std::vector<std::uint8_t> bytes;
    if (key == "medium") {
        const std::string v = lowerCase(value);
        s.medium = v == "present";
        return v == "present" || v == "none";
    }
    if (key == "verify_sha1") {
        return parseYesNo(value, s.verifySha1);
    }
    if (key == "bar_code") {
        if (!parseFixedHex(value, 8, bytes)) {
            return false;
        }
        s.barCode.emplace();
        std::copy(bytes.begin(), bytes.end(), s.barCode->begin());
        return true;
    }
    if (key == "atip") {
        return parseFixedHex(value, 24, s.atip);
    }
    if (key == "pma") {
        return parseFixedHex(value, 0, s.pma) && s.pma.size() % PMA_DESCRIPTOR == 0;
    }
    known = false;
    return true;
}

bool parseFault(const std::string& key, const std::string& value, DriveSettings& s, bool& known, std::string& why) {
    known = true;
    if (key == "not_ready") {
        long long n = 0;
        if (!parseInteger(value, n) || n < 0 || n > 1000000) {
            return false;
        }
        s.notReady = static_cast<unsigned>(n);
        return true;
    }
    if (key == "unreadable") {
        return parseSectorFaults(value, s.unreadable);
    }
    if (key == "delay") {
        return parseDelay(value, s, why);
    }
    if (key == "override") {
        return parseOverride(value, s, why);
    }
    if (key == "fail") {
        return parseFail(value, s, why);
    }
    if (key == "answer") {
        return parseAnswer(value, s, why);
    }
    if (key == "read_error") {
        return parseReadError(value, s);
    }
    if (key == "host_error") {
        return parseHostError(value, s, why);
    }
    known = false;
    return true;
}

// What the value of a key should be, where its parser does not say more.
std::string expectedValue(const std::string& key) {
    static const std::pair<const char*, const char*> FORMS[] = {
        {"image", "the path of a disc image"},
        {"medium", "present or none"},
        {"read_bar_code", "yes or no"},
        {"read_upc", "yes or no"},
        {"read_isrc", "yes or no"},
        {"report_recovered", "yes or no"},
        {"bar_code", "8 hex bytes of two digits each"},
        {"atip", "24 hex bytes of two digits each"},
        {"pma", "hex bytes of two digits each, 11 a descriptor"},
        {"not_ready", "a count of commands from 0 to 1000000"},
        {"unreadable", "LBAs and ranges from -150 on, separated by commas: 16, 20-25"},
        {"c2_errors", "LBAs and ranges from -150 on, separated by commas: 16, 20-25"},
        {"delay", "MS, or SELECTOR MS: milliseconds from 0 to 3600000"},
        {"override", "SELECTOR at OFFSET HEX BYTES: an offset from 0 to 16777215, hex bytes of two digits each"},
        {"fail",
         "SELECTOR KEY ASC ASCQ: the sense as three hex bytes of two digits, the key from 01 to 0F, or the whole "
         "fixed-format sense, 14 to 252 bytes from 70, 71, F0 or F1 on"},
        {"answer", "SELECTOR HEX BYTES: at most 65535 hex bytes of two digits each"},
        {"host_error", "SELECTOR: an operation code, * or a CDB in brackets, and nothing after it"},
        {"read_error",
         "LBAS KEY ASC ASCQ: LBAs and ranges separated by commas, then the sense as three hex bytes, or the whole "
         "fixed-format sense, 14 to 252 bytes from 70, 71, F0 or F1 on"},
    };
    for (const auto& [name, form] : FORMS) {
        if (key == name) {
            return form;
        }
    }
    return {};
}

// A value as a message quotes it: at most 60 characters of it.
std::string quoted(const std::string& value) {
    constexpr std::size_t LONGEST = 60;
    if (value.size() <= LONGEST) {
        return "\"" + value + "\"";
    }
    return "\"" + value.substr(0, LONGEST) + "...\" (" + std::to_string(value.size()) + " characters)";
}

// The keys a drive file may give on several lines; any other is given once.
bool repeatable(const std::string& key) {
    static const char* const KEYS[] = {
        "delay",      "override",  "fail",    "answer",   "host_error",       "unreadable",
        "read_error", "c2_errors", "c2_bits", "unstable", "subchannel_desync"};
    return std::find_if(std::begin(KEYS), std::end(KEYS), [&](const char* k) { return key == k; }) != std::end(KEYS);
}

// A "#" at the start of a line or after a blank starts a comment; inside a
// word ("BE#2") it is part of the word.
std::string withoutComment(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// What a drive file may not pass: the faults it gives, and a PMA longer
// than the PMA area of a disc holds. Empty while within both.
std::string boundPassed(const DriveSettings& settings) {
    if (settings.faultCount() > MAX_FAULTS) {
        return "more than " + std::to_string(MAX_FAULTS) + " faults; the drive file is refused";
    }
    if (settings.pma.size() / PMA_DESCRIPTOR > MAX_PMA_DESCRIPTORS) {
        return "a PMA of " + std::to_string(settings.pma.size() / PMA_DESCRIPTOR) + " descriptors; a disc holds " +
               std::to_string(MAX_PMA_DESCRIPTORS) + " at most";
    }
    return {};
}

}  // namespace

bool parseDriveFile(const std::string& path, DriveSettings& settings, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the file";
        return false;
    }
    bool haveImage = false;
    int lineNumber = 0;
    int cacheLine = 0;
    SectorClaims claims;
    std::map<std::string, int> givenOn;  // the line of each key given once
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        line = trim(withoutComment(line));
        if (line.empty()) {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            error = where + "expected \"key = value\"";
            return false;
        }
        const std::string key = lowerCase(trim(line.substr(0, equals)));
        const std::string value = trim(line.substr(equals + 1));
        bool known = false;
        bool ok = true;
        std::string why;
        const RangeCounts before = rangeCounts(settings);
        if (key == "image") {
            known = !value.empty();
            settings.image = besideFile(path, value);
            haveImage = true;
        } else {
            ok = parseIdentity(key, value, settings, known);
            if (ok && !known) {
                ok = parseMedium(key, value, settings, known);
            }
            if (ok && !known) {
                ok = parseFault(key, value, settings, known, why);
            }
            if (ok && !known) {
                ok = parseModelKey(key, value, settings, known, why);
            }
        }
        if (!known && key != "image") {
            error = where + "unknown key \"" + key + "\"";
            return false;
        }
        if (!ok || !known) {
            if (why.empty()) {
                why = expectedValue(key);
            }
            error = where + "bad value for " + key + ": " + quoted(value) + (why.empty() ? "" : " (" + why + ")");
            return false;
        }
        if (!repeatable(key)) {
            if (const auto [first, fresh] = givenOn.emplace(key, lineNumber); !fresh) {
                error = where + key + " given again: line " + std::to_string(first->second) + " gives it already";
                return false;
            }
        }
        if (const std::string passed = boundPassed(settings); !passed.empty()) {
            error = where + passed;
            return false;
        }
        if (const std::string clash = claims.claimAdded(settings, before, lineNumber); !clash.empty()) {
            error = where + clash;
            return false;
        }
        if (key == "cache") {
            cacheLine = lineNumber;
        }
    }
    if (cacheLine != 0 && !settings.timing.timed) {
        error = path + ":" + std::to_string(cacheLine) + ": cache needs a seek line (the timing model)";
        return false;
    }
    settings.sealFaults();
    if (!haveImage && settings.medium) {
        error = path + ": no image given (write \"medium = none\" for a drive without a disc)";
        return false;
    }
    return true;
}

}  // namespace virtual_drive
