// The drive file's faults, indexed so that a command costs a few logarithmic
// lookups however many faults the file gives.
//
// Two kinds of index:
// - LbaFaults<Payload>: faults of sectors, by LBA ranges (unreadable, C2
//   errors, unstable sectors, sub-channel desync). Ranges may overlap; where
//   they do, the range given first decides.
// - CommandFaults<Fault>: faults chosen by command (fail, delay, override),
//   by their selector: an operation code or any, every such command or the
//   n-th.
//
// Adding a per-LBA fault kind: give DriveSettings an LbaFaults<Payload>
// member (Payload is what one range carries; an empty struct when nothing),
// add() its ranges where the drive file's key is parsed, seal() it with the
// others at the end of parseDriveFile, and ask find(lba) where a read meets
// a sector. Its ranges count towards MAX_FAULTS through faultCount().
#pragma once

#include <algorithm>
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

// Which commands a fault applies to: one operation code or every command
// ("*"), and either every such command or only the n-th ("BE#2").
struct CommandSelector {
    int opcode = -1;          // -1: any command
    unsigned occurrence = 0;  // 0: every one; n: only the n-th of that opcode (or of all commands)
};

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
        pieces_.clear();
        std::vector<std::size_t> byFirst(given_.size());
        std::vector<std::int64_t> bounds;
        for (std::size_t i = 0; i < given_.size(); ++i) {
            byFirst[i] = i;
            bounds.push_back(given_[i].range.first);
            bounds.push_back(std::int64_t{given_[i].range.last} + 1);
        }
        std::sort(byFirst.begin(), byFirst.end(),
                  [&](std::size_t a, std::size_t b) { return given_[a].range.first < given_[b].range.first; });
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        // The ranges covering the current piece, the first given on top.
        std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> covering;
        std::size_t next = 0;
        for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
            while (next < byFirst.size() && given_[byFirst[next]].range.first == bounds[b]) {
                covering.push(byFirst[next++]);
            }
            while (!covering.empty() && given_[covering.top()].range.last < bounds[b]) {
                covering.pop();  // ended before this piece
            }
            if (covering.empty()) continue;
            const auto first = static_cast<std::int32_t>(bounds[b]);
            const auto last = static_cast<std::int32_t>(bounds[b + 1] - 1);
            if (!pieces_.empty() && pieces_.back().owner == covering.top() && pieces_.back().last + 1 == first) {
                pieces_.back().last = last;
            } else {
                pieces_.push_back(Piece{first, last, covering.top()});
            }
        }
        sealed_ = true;
    }

    // The payload of the fault that covers lba, or null.
    const Payload* find(std::int32_t lba) const {
        if (!sealed_) return findGiven(lba);
        auto after = std::upper_bound(pieces_.begin(), pieces_.end(), lba,
                                      [](std::int32_t value, const Piece& p) { return value < p.first; });
        if (after == pieces_.begin()) return nullptr;
        const Piece& piece = *(after - 1);
        return lba <= piece.last ? &given_[piece.owner].payload : nullptr;
    }

    std::size_t size() const { return given_.size(); }
    // The range given i-th (from 0).
    const LbaRange& range(std::size_t i) const { return given_[i].range; }

private:
    struct Given {
        LbaRange range;
        Payload payload;
    };
    struct Piece {
        std::int32_t first;
        std::int32_t last;
        std::size_t owner;  // index into given_
    };

    // Before seal(): the same answer, one range after the other.
    const Payload* findGiven(std::int32_t lba) const {
        for (const Given& g : given_) {
            if (lba >= g.range.first && lba <= g.range.last) return &g.payload;
        }
        return nullptr;
    }

    std::vector<Given> given_;
    std::vector<Piece> pieces_;
    bool sealed_ = true;
};

// Fault has a member `CommandSelector which`.
template <class Fault>
class CommandFaults {
public:
    void add(Fault fault) {
        keys_.push_back(Key{fault.which.opcode, fault.which.occurrence, given_.size()});
        given_.push_back(std::move(fault));
        sealed_ = false;
    }

    void seal() {
        std::sort(keys_.begin(), keys_.end());
        sealed_ = true;
    }

    // The faults that select the command, in the order given: those of its
    // operation code and of any command, for every such command and for the
    // count it has reached (opcodeCount-th of its code, commandCount-th of all).
    std::vector<const Fault*> select(std::uint8_t opcode, unsigned opcodeCount, unsigned commandCount) const {
        std::vector<std::size_t> found;
        const Key wanted[] = {{opcode, 0, 0}, {opcode, opcodeCount, 0}, {-1, 0, 0}, {-1, commandCount, 0}};
        for (std::size_t k = 0; k < 4; ++k) {
            if (k % 2 == 1 && wanted[k].occurrence == 0) continue;  // the same key as the one before
            collect(wanted[k], found);
        }
        std::sort(found.begin(), found.end());
        std::vector<const Fault*> out;
        out.reserve(found.size());
        for (std::size_t i : found) out.push_back(&given_[i]);
        return out;
    }

    bool empty() const { return given_.empty(); }
    std::size_t size() const { return given_.size(); }
    const std::vector<Fault>& given() const { return given_; }

private:
    struct Key {
        int opcode;
        unsigned occurrence;
        std::size_t index;
        bool operator<(const Key& other) const {
            return std::tie(opcode, occurrence, index) < std::tie(other.opcode, other.occurrence, other.index);
        }
    };

    void collect(const Key& wanted, std::vector<std::size_t>& found) const {
        if (!sealed_) {
            for (const Key& k : keys_) {
                if (k.opcode == wanted.opcode && k.occurrence == wanted.occurrence) found.push_back(k.index);
            }
            return;
        }
        auto from = std::lower_bound(keys_.begin(), keys_.end(), Key{wanted.opcode, wanted.occurrence, 0});
        for (; from != keys_.end() && from->opcode == wanted.opcode && from->occurrence == wanted.occurrence; ++from) {
            found.push_back(from->index);
        }
    }

    std::vector<Fault> given_;
    std::vector<Key> keys_;
    bool sealed_ = true;
};

}  // namespace virtual_drive
