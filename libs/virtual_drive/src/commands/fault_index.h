// The drive file's faults, indexed so that a command costs a few logarithmic
// lookups however many faults the file gives.
//
// Two kinds of index:
// - LbaFaults<Payload>: faults of sectors, by LBA ranges (unreadable, read
//   errors, C2 errors, unstable sectors, sub-channel desync). Ranges may
//   overlap; where they do, the range given first decides.
// - CommandFaults<Fault>: faults chosen by command (fail, delay, override,
//   answer), by their selector: an operation code or any, every such command
//   or the n-th, and optionally a CDB pattern. Faults are kept sorted by
//   operation code, count and pattern (the bytes it fixes); a command looks
//   up each shape of pattern (length and open bytes) its operation code has.
//
// Adding a per-LBA fault kind: give DriveSettings an LbaFaults<Payload>
// member (Payload is what one range carries; an empty struct when nothing),
// add() its ranges where the drive file's key is parsed, seal() it with the
// others at the end of parseDriveFile, and ask find(lba) where a read meets
// a sector. Its ranges count towards MAX_FAULTS through faultCount().
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <tuple>
#include <utility>
#include <vector>

namespace virtual_drive {

struct LbaRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// The longest CDB a selector's pattern names.
constexpr std::size_t CDB_PATTERN_MAX = 16;

// Which commands a fault applies to: one operation code or every command
// ("*"), and either every such command or only the n-th ("BE#2"). A pattern
// ("[43 02 02 00 00 00 01 .. .. 00]") also asks that the CDB begin with its
// bytes, where those left open (the allocation length) match any value.
struct CommandSelector {
    int opcode = -1;          // -1: any command
    unsigned occurrence = 0;  // 0: every one; n: only the n-th of that opcode (or of all commands)
    std::uint8_t length = 0;  // bytes of the pattern; 0: the operation code alone decides
    std::uint16_t open = 0;   // bit i: byte i matches any value (and reads as 0 in bytes)
    std::array<std::uint8_t, CDB_PATTERN_MAX> bytes{};

    // Appends a byte to the pattern (false past CDB_PATTERN_MAX bytes).
    bool addByte(std::uint8_t value) {
        if (length == CDB_PATTERN_MAX) return false;
        bytes[length++] = value;
        return true;
    }
    bool addOpenByte() {
        if (!addByte(0)) return false;
        open = static_cast<std::uint16_t>(open | 1u << (length - 1));
        return true;
    }
    bool isOpen(std::size_t i) const { return (open >> i & 1u) != 0; }

    // The CDB is at least as long as the pattern and has its fixed bytes.
    bool matchesCdb(const std::uint8_t* cdb, std::size_t cdbLength) const {
        if (length > cdbLength) return false;
        for (std::size_t i = 0; i < length; ++i) {
            if (!isOpen(i) && bytes[i] != cdb[i]) return false;
        }
        return true;
    }
};

// Where a command's CDB gives its allocation length, the most bytes its
// answer may have: `bytes` bytes (big-endian) from byte `at`; no bytes for a
// command that gives none (reads count sectors, READ CAPACITY answers 8
// bytes, and a command the drive does not know is cut by the data area).
struct AllocationField {
    std::uint8_t at = 0;
    std::uint8_t bytes = 0;
    bool holds(std::size_t i) const { return i >= at && i < std::size_t{at} + bytes; }
};

constexpr AllocationField allocationField(std::uint8_t opcode) {
    switch (opcode) {
    case 0x03:  // REQUEST SENSE
    case 0x1A:  // MODE SENSE(6)
        return {4, 1};
    case 0x12:  // INQUIRY
    case 0x1C:  // RECEIVE DIAGNOSTIC RESULTS
        return {3, 2};
    case 0x23:  // READ FORMAT CAPACITIES
    case 0x42:  // READ SUB-CHANNEL
    case 0x43:  // READ TOC/PMA/ATIP
    case 0x44:  // READ HEADER
    case 0x46:  // GET CONFIGURATION
    case 0x4A:  // GET EVENT STATUS NOTIFICATION
    case 0x4D:  // LOG SENSE
    case 0x51:  // READ DISC INFORMATION
    case 0x52:  // READ TRACK INFORMATION
    case 0x5A:  // MODE SENSE(10)
    case 0x5C:  // READ BUFFER CAPACITY
        return {7, 2};
    case 0x3C:  // READ BUFFER
        return {6, 3};
    case 0xA0:  // REPORT LUNS
        return {6, 4};
    case 0xA4:  // REPORT KEY
    case 0xAD:  // READ DISC STRUCTURE
    case 0xBD:  // MECHANISM STATUS
        return {8, 2};
    default:
        return {};
    }
}

// The allocation length a CDB gives (its bytes past length read as zero);
// false for a command that gives none.
inline bool allocationLength(const std::uint8_t* cdb, std::size_t length, std::uint32_t& out) {
    out = 0;
    const AllocationField field = allocationField(length == 0 ? 0 : cdb[0]);
    for (std::size_t i = field.at; i < std::size_t{field.at} + field.bytes; ++i) {
        out = out << 8 | (i < length ? cdb[i] : 0u);
    }
    return field.bytes != 0;
}

// A piece of ranges split so that no two overlap: the sectors (or bytes)
// first..last and the range (its index, in the order given) that owns them.
struct OwnedRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::size_t owner = 0;
};

// Splits ranges into pieces that do not overlap, sorted, each owned by the
// range given first that covers it (with lastWins, the range given last);
// pieces of one owner that meet are one. n log n in the ranges.
inline std::vector<OwnedRange> splitRanges(const std::vector<LbaRange>& ranges, bool lastWins) {
    std::vector<OwnedRange> pieces;
    std::vector<std::size_t> byFirst(ranges.size());
    std::vector<std::int64_t> bounds;
    bounds.reserve(2 * ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        byFirst[i] = i;
        bounds.push_back(ranges[i].first);
        bounds.push_back(std::int64_t{ranges[i].last} + 1);
    }
    std::stable_sort(byFirst.begin(), byFirst.end(),
                     [&](std::size_t a, std::size_t b) { return ranges[a].first < ranges[b].first; });
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // The ranges covering the current piece, the owner on top.
    const auto below = [lastWins](std::size_t a, std::size_t b) { return lastWins ? a < b : a > b; };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(below)> covering(below);
    std::size_t next = 0;
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        while (next < byFirst.size() && ranges[byFirst[next]].first == bounds[b]) {
            covering.push(byFirst[next++]);
        }
        while (!covering.empty() && ranges[covering.top()].last < bounds[b]) {
            covering.pop();  // ended before this piece
        }
        if (covering.empty()) continue;
        const auto first = static_cast<std::int32_t>(bounds[b]);
        const auto last = static_cast<std::int32_t>(bounds[b + 1] - 1);
        if (!pieces.empty() && pieces.back().owner == covering.top() && pieces.back().last + 1 == first) {
            pieces.back().last = last;
        } else {
            pieces.push_back(OwnedRange{first, last, covering.top()});
        }
    }
    return pieces;
}

template <class Payload>
class LbaFaults {
public:
    void add(LbaRange range, Payload payload) {
        given_.push_back(Given{range, std::move(payload)});
        pieces_.clear();
        sealed_ = false;
    }

    // Splits the ranges into pieces that do not overlap, each owned by the
    // first range given that covers it, sorted by LBA.
    void seal() {
        std::vector<LbaRange> ranges;
        ranges.reserve(given_.size());
        for (const Given& g : given_)
            ranges.push_back(g.range);
        pieces_ = splitRanges(ranges, false);
        sealed_ = true;
    }

    // The payload of the fault that covers lba, or null.
    const Payload* find(std::int32_t lba) const {
        if (!sealed_) return findGiven(lba);
        auto after = std::upper_bound(pieces_.begin(), pieces_.end(), lba,
                                      [](std::int32_t value, const OwnedRange& p) { return value < p.first; });
        if (after == pieces_.begin()) return nullptr;
        const OwnedRange& piece = *(after - 1);
        return lba <= piece.last ? &given_[piece.owner].payload : nullptr;
    }

    // Whether any fault covers a sector of first..last: one search, where a
    // find() per sector would take one each.
    bool touches(std::int32_t first, std::int32_t last) const {
        if (!sealed_) {
            return std::any_of(given_.begin(), given_.end(),
                               [&](const Given& g) { return g.range.first <= last && g.range.last >= first; });
        }
        auto after = std::upper_bound(pieces_.begin(), pieces_.end(), last,
                                      [](std::int32_t value, const OwnedRange& p) { return value < p.first; });
        return after != pieces_.begin() && (after - 1)->last >= first;
    }

    std::size_t size() const { return given_.size(); }
    // The range given i-th (from 0).
    const LbaRange& range(std::size_t i) const { return given_[i].range; }

private:
    struct Given {
        LbaRange range;
        Payload payload;
    };
    // Before seal(): the same answer, one range after the other.
    const Payload* findGiven(std::int32_t lba) const {
        for (const Given& g : given_) {
            if (lba >= g.range.first && lba <= g.range.last) return &g.payload;
        }
        return nullptr;
    }

    std::vector<Given> given_;
    std::vector<OwnedRange> pieces_;  // owner: index into given_
    bool sealed_ = true;
};

// What a group of faults with one selector does, known before any command
// comes: nothing beyond the faults themselves.
template <class Fault>
struct NoSummary {
    static NoSummary of(const std::vector<Fault>&, const std::size_t*, std::size_t) { return {}; }
};

// Fault has a member `CommandSelector which`. Faults of one selector (the
// same operation code, count and pattern) form a group, and Summary says at
// load what the group does (Summary::of(given, indexes, n): the faults
// given[indexes[0..n)], in the order given), so that a command costs a
// lookup per shape of pattern, however many faults select it.
template <class Fault, class Summary = NoSummary<Fault>>
class CommandFaults {
public:
    void add(Fault fault) {
        keys_.push_back(Key{Shape::of(fault.which), fault.which.bytes, given_.size()});
        given_.push_back(std::move(fault));
        sealed_ = false;
    }

    void seal() {
        std::sort(keys_.begin(), keys_.end());
        shapes_.clear();
        groups_.clear();
        std::vector<std::size_t> indexes;
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            if (shapes_.empty() || shapes_.back() < keys_[k].shape) shapes_.push_back(keys_[k].shape);
            if (k == 0 || !keys_[k - 1].sameSelector(keys_[k])) groups_.push_back(Group{k, k, {}});
            groups_.back().end = k + 1;
        }
        for (Group& g : groups_) {
            indexes.clear();
            for (std::size_t k = g.begin; k < g.end; ++k)
                indexes.push_back(keys_[k].index);
            g.summary = Summary::of(given_, indexes.data(), indexes.size());
        }
        sealed_ = true;
    }

    // The faults that select the command, in the order given: those of its
    // operation code and of any command, for every such command and for the
    // count it has reached (opcodeCount-th of its code, commandCount-th of
    // all), whose pattern the CDB matches.
    std::vector<const Fault*> select(const std::uint8_t* cdb, std::size_t cdbLength, unsigned opcodeCount,
                                     unsigned commandCount) const {
        std::vector<std::size_t> found;
        if (!sealed_) {
            walk(cdb, cdbLength, opcodeCount, commandCount, found);
        } else {
            visitGroups(cdb, cdbLength, opcodeCount, commandCount, [&](const Group& g) {
                for (std::size_t k = g.begin; k < g.end; ++k)
                    found.push_back(keys_[k].index);
            });
        }
        std::sort(found.begin(), found.end());
        std::vector<const Fault*> out;
        out.reserve(found.size());
        for (std::size_t i : found)
            out.push_back(&given_[i]);
        return out;
    }

    // A command known by its operation code alone (a CDB of one byte).
    std::vector<const Fault*> select(std::uint8_t opcode, unsigned opcodeCount, unsigned commandCount) const {
        return select(&opcode, 1, opcodeCount, commandCount);
    }

    // The fault given first of those that select the command, or null.
    const Fault* first(const std::uint8_t* cdb, std::size_t cdbLength, unsigned opcodeCount,
                       unsigned commandCount) const {
        if (!sealed_) {
            const auto all = select(cdb, cdbLength, opcodeCount, commandCount);
            return all.empty() ? nullptr : all.front();
        }
        std::size_t best = given_.size();
        visitGroups(cdb, cdbLength, opcodeCount, commandCount,
                    [&](const Group& g) { best = std::min(best, keys_[g.begin].index); });
        return best == given_.size() ? nullptr : &given_[best];
    }

    // Calls visit(summary) for each group of faults that selects the command
    // (before seal(), once for all of them).
    template <class Visit>
    void summaries(const std::uint8_t* cdb, std::size_t cdbLength, unsigned opcodeCount, unsigned commandCount,
                   Visit visit) const {
        if (!sealed_) {
            std::vector<std::size_t> found;
            walk(cdb, cdbLength, opcodeCount, commandCount, found);
            std::sort(found.begin(), found.end());
            if (!found.empty()) visit(Summary::of(given_, found.data(), found.size()));
            return;
        }
        visitGroups(cdb, cdbLength, opcodeCount, commandCount, [&](const Group& g) { visit(g.summary); });
    }

    bool empty() const { return given_.empty(); }
    std::size_t size() const { return given_.size(); }
    const std::vector<Fault>& given() const { return given_; }

private:
    // What a lookup must know before it can compare bytes: the operation
    // code, the count and which bytes of how many the pattern fixes.
    struct Shape {
        int opcode;
        unsigned occurrence;
        std::uint8_t length;
        std::uint16_t open;
        static Shape of(const CommandSelector& s) { return Shape{s.opcode, s.occurrence, s.length, s.open}; }
        auto tied() const { return std::tie(opcode, occurrence, length, open); }
        bool operator<(const Shape& other) const { return tied() < other.tied(); }
    };
    struct Key {
        Shape shape;
        std::array<std::uint8_t, CDB_PATTERN_MAX> bytes;  // open bytes as 0
        std::size_t index;
        auto selector() const { return std::tie(shape.opcode, shape.occurrence, shape.length, shape.open, bytes); }
        bool sameSelector(const Key& other) const { return selector() == other.selector(); }
        bool operator<(const Key& other) const {
            return std::tuple_cat(selector(), std::tie(index)) <
                   std::tuple_cat(other.selector(), std::tie(other.index));
        }
    };
    // keys_[begin, end): the faults of one selector, in the order given.
    struct Group {
        std::size_t begin;
        std::size_t end;
        Summary summary;
    };

    // Before seal(): every fault, one after the other.
    void walk(const std::uint8_t* cdb, std::size_t cdbLength, unsigned opcodeCount, unsigned commandCount,
              std::vector<std::size_t>& found) const {
        forEachWanted(cdb, cdbLength, opcodeCount, commandCount, [&](int opcode, unsigned occurrence) {
            for (const Key& k : keys_) {
                if (k.shape.opcode == opcode && k.shape.occurrence == occurrence &&
                    given_[k.index].which.matchesCdb(cdb, cdbLength)) {
                    found.push_back(k.index);
                }
            }
        });
    }

    // Calls take(opcode, occurrence) for each kind of selector that may
    // choose the command: its code or any, every one or the count reached.
    template <class Take>
    static void forEachWanted(const std::uint8_t* cdb, std::size_t cdbLength, unsigned opcodeCount,
                              unsigned commandCount, Take take) {
        const int opcode = cdbLength == 0 ? 0 : cdb[0];  // an empty CDB counts as operation code 00h
        take(opcode, 0u);
        if (opcodeCount != 0) take(opcode, opcodeCount);
        take(-1, 0u);
        if (commandCount != 0) take(-1, commandCount);
    }

    // After seal(): visit(group) for each group that selects the command,
    // found by one search for each shape of its operation code and count.
    template <class Visit>
    void visitGroups(const std::uint8_t* cdb, std::size_t cdbLength, unsigned opcodeCount, unsigned commandCount,
                     Visit visit) const {
        forEachWanted(cdb, cdbLength, opcodeCount, commandCount, [&](int opcode, unsigned occurrence) {
            auto shape = std::lower_bound(shapes_.begin(), shapes_.end(), Shape{opcode, occurrence, 0, 0});
            for (; shape != shapes_.end() && shape->opcode == opcode && shape->occurrence == occurrence; ++shape) {
                if (shape->length > cdbLength) break;  // longer patterns follow
                Key wanted{*shape, {}, 0};
                for (std::size_t i = 0; i < shape->length; ++i) {
                    wanted.bytes[i] = (shape->open >> i & 1u) != 0 ? 0 : cdb[i];
                }
                auto g = std::lower_bound(groups_.begin(), groups_.end(), wanted,
                                          [&](const Group& group, const Key& k) { return keys_[group.begin] < k; });
                if (g != groups_.end() && keys_[g->begin].sameSelector(wanted)) visit(*g);
            }
        });
    }

    std::vector<Fault> given_;
    std::vector<Key> keys_;
    std::vector<Shape> shapes_;  // distinct shapes of keys_, sorted
    std::vector<Group> groups_;  // sorted as keys_
    bool sealed_ = true;
};

}  // namespace virtual_drive
