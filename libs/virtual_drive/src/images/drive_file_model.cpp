#include "drive_file_model.h"

#include <iterator>

#include "text_lines.h"

namespace virtual_drive {

namespace {

constexpr long long SLOWEST_SPEED = 176;    // 1x, kB/s
constexpr long long FASTEST_SPEED = 65534;  // FFFFh means "the fastest" in SET CD SPEED
constexpr long long LONGEST_SEEK_MS = 10000;
constexpr long long LARGEST_CACHE = 1000000;  // sectors
constexpr long long LARGEST_OFFSET = 5880;    // samples: ten sectors
constexpr long long LARGEST_SHIFT = 150;      // sectors
constexpr long long MOST_READS = 1000000;

bool inRange(const std::string& text, long long low, long long high, long long& value) {
    return parseInteger(text, value) && value >= low && value <= high;
}

// A signed value: "+" allowed beside "-".
bool signedInRange(const std::string& text, long long low, long long high, long long& value) {
    return parseSignedInteger(text, value) && value >= low && value <= high;
}

// "SHORT FULL": milliseconds, the short seek first.
bool parseSeek(const std::string& value, TimingSettings& t, std::string& why) {
    why = "two times in milliseconds, a short seek and a full one, from 0 to 10000";
    const auto w = splitWords(value);
    long long shortMs = 0;
    long long fullMs = 0;
    if (w.size() != 2 || !inRange(w[0], 0, LONGEST_SEEK_MS, shortMs) ||
        !inRange(w[1], shortMs, LONGEST_SEEK_MS, fullMs)) {
        return false;
    }
    t.timed = true;
    t.seekShortMs = static_cast<double>(shortMs);
    t.seekFullMs = static_cast<double>(fullMs);
    return true;
}

bool parseC2Pointers(const std::string& value, C2Support& out, std::string& why) {
    why = "both, 294 or none";
    const std::string v = lowerCase(value);
    if (v == "both") {
        out = C2Support::both;
    } else if (v == "294") {
        out = C2Support::pointersOnly;
    } else if (v == "none") {
        out = C2Support::none;
    } else {
        return false;
    }
    return true;
}

// "RANGES" (never good) or "RANGES after N".
bool parseUnstable(const std::string& value, LbaFaults<Unstable>& out, std::string& why) {
    why = "LBAs and ranges, then \"after N\" with N from 1 to 1000000 reads, or nothing: never good";
    std::string ranges = value;
    long long after = 0;
    const auto at = lowerCase(value).rfind(" after ");
    if (at != std::string::npos) {
        ranges = value.substr(0, at);
        if (!inRange(value.substr(at + 7), 1, MOST_READS, after)) {
            return false;
        }
    }
    return parseSectorFaults(ranges, out, Unstable{static_cast<unsigned>(after)});
}

// "RANGES SHIFT": the shift is the last word, in sectors either way.
bool parseDesync(const std::string& value, LbaFaults<Desync>& out, std::string& why) {
    why = "LBAs and ranges, then a shift from -150 to 150 sectors, not 0";
    const auto blank = value.find_last_of(" \t");
    long long shift = 0;
    return blank != std::string::npos && signedInRange(value.substr(blank + 1), -LARGEST_SHIFT, LARGEST_SHIFT, shift) &&
           shift != 0 && parseSectorFaults(value.substr(0, blank), out, Desync{static_cast<std::int32_t>(shift)});
}

// "LBA HEX": an LBA or a range (one word), then its C2 field as the drive
// gives it, 294 pointer bytes or the 296 of the block error field.
bool parseC2Bits(const std::string& value, LbaFaults<C2Bits>& out, std::string& why) {
    why = "an LBA or a range, then 294 hex bytes of C2 pointers, or 296: the block error byte, a pad byte and the 294";
    const auto w = splitWords(value);
    std::vector<LbaRange> ranges;
    std::vector<std::uint8_t> bytes;
    if (w.size() < 2 || !parseRanges(w[0], ranges) || ranges.size() != 1 ||
        !parseHexBytes(value.substr(value.find_first_of(" \t")), bytes) ||
        (bytes.size() != C2_POINTER_BYTES && bytes.size() != C2_BLOCK_FIELD)) {
        return false;
    }
    C2Bits bits;
    bits.blockGiven = bytes.size() == C2_BLOCK_FIELD;
    std::copy(bytes.begin(), bytes.end(), bits.field.end() - static_cast<std::ptrdiff_t>(bytes.size()));
    out.add(ranges[0], bits);
    return true;
}

std::string rangeText(const LbaRange& r) {
    return r.first == r.last ? std::to_string(r.first) : std::to_string(r.first) + "-" + std::to_string(r.last);
}

// The tray's state when the drive starts, its lock, and audio play.
bool parseMechanismKey(const std::string& key, const std::string& value, DriveSettings& s, bool& known,
                       std::string& why) {
    known = true;
    if (key == "tray") {
        why = "open or closed";
        const std::string v = lowerCase(value);
        s.trayOpen = v == "open";
        return v == "open" || v == "closed";
    }
    if (key == "locked") {
        why = "yes or no";
        return parseYesNo(value, s.locked);
    }
    if (key == "audio_play") {
        why = "yes or no";
        return parseYesNo(value, s.audioPlay);
    }
    known = false;
    return true;
}

}  // namespace

bool parseModelKey(const std::string& key, const std::string& value, DriveSettings& s, bool& known, std::string& why) {
    known = true;
    long long n = 0;
    if (key == "read_speed") {
        why = "from 176 to 65534 kB/s";
        if (!inRange(value, SLOWEST_SPEED, FASTEST_SPEED, n)) {
            return false;
        }
        s.readSpeed = static_cast<std::uint16_t>(n);
        return true;
    }
    if (key == "seek") {
        return parseSeek(value, s.timing, why);
    }
    if (key == "cache") {
        why = "from 0 to 1000000 sectors";
        if (!inRange(value, 0, LARGEST_CACHE, n)) {
            return false;
        }
        s.timing.cacheSectors = static_cast<std::uint32_t>(n);
        return true;
    }
    if (key == "c2_pointers") {
        return parseC2Pointers(value, s.c2Pointers, why);
    }
    if (key == "c2_errors") {
        return parseSectorFaults(value, s.c2Errors);
    }
    if (key == "c2_bits") {
        return parseC2Bits(value, s.c2Bits, why);
    }
    if (key == "unstable") {
        return parseUnstable(value, s.unstable, why);
    }
    if (key == "read_offset") {
        why = "from -5880 to 5880 samples";
        if (!signedInRange(value, -LARGEST_OFFSET, LARGEST_OFFSET, n)) {
            return false;
        }
        s.readOffset = static_cast<std::int32_t>(n);
        return true;
    }
    if (key == "subchannel_desync") {
        return parseDesync(value, s.desync, why);
    }
    return parseMechanismKey(key, value, s, known, why);
}

RangeCounts rangeCounts(const DriveSettings& s) {
    return {s.unreadable.size(), s.readErrors.size(), s.c2Errors.size(),
            s.c2Bits.size(),     s.unstable.size(),   s.desync.size()};
}

template <class Payload>
std::string SectorClaims::claimEach(const LbaFaults<Payload>& faults, std::size_t from, Kind kind, int line) {
    for (std::size_t i = from; i < faults.size(); ++i) {
        if (std::string clash = claim(kind, faults.range(i), line); !clash.empty()) {
            return clash;
        }
    }
    return {};
}

std::string SectorClaims::claimAdded(const DriveSettings& s, const RangeCounts& before, int line) {
    std::string clash = claimEach(s.unreadable, before.unreadable, unreadable, line);
    if (clash.empty()) {
        clash = claimEach(s.readErrors, before.readErrors, readErrors, line);
    }
    if (clash.empty()) {
        clash = claimEach(s.c2Errors, before.c2Errors, c2Errors, line);
    }
    if (clash.empty()) {
        clash = claimEach(s.c2Bits, before.c2Bits, c2Bits, line);
    }
    if (clash.empty()) {
        clash = claimEach(s.unstable, before.unstable, unstable, line);
    }
    if (clash.empty()) {
        clash = claimEach(s.desync, before.desync, desync, line);
    }
    return clash;
}

// The layers a kind of range claims its sectors in: a sector unreadable or
// refused has nothing else; one with C2 errors may be unstable too (a
// scratch), but neither twice; the sub-channel stands apart.
std::vector<SectorClaims::Layer*> SectorClaims::layersOf(Kind kind) {
    switch (kind) {
    case unreadable:
    case readErrors:
        return {&c2_, &unstable_};
    case c2Errors:
    case c2Bits:
        return {&c2_};
    case unstable:
        return {&unstable_};
    case desync:
        break;
    }
    return {&subchannel_};
}

// The claims of a layer never overlap one another, so the one that starts
// last at or before range.last is the only one that may reach into range.
std::string SectorClaims::claim(Kind kind, LbaRange range, int line) {
    static const char* const KEYS[] = {"unreadable", "read_error", "c2_errors",
                                       "c2_bits",    "unstable",   "subchannel_desync"};
    const std::vector<Layer*> layers = layersOf(kind);
    std::vector<Layer::iterator> places;
    for (Layer* claims : layers) {
        auto after = claims->upper_bound(range.last);
        if (after != claims->begin()) {
            const auto& [first, earlier] = *std::prev(after);
            if (earlier.last >= range.first) {
                return std::string(KEYS[kind]) + " " + rangeText(range) + " overlaps " + KEYS[earlier.kind] + " " +
                       rangeText(LbaRange{first, earlier.last}) + " on line " + std::to_string(earlier.line);
            }
        }
        places.push_back(after);
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        layers[i]->emplace_hint(places[i], range.first, Claim{range.last, line, kind});
    }
    return {};
}

}  // namespace virtual_drive
