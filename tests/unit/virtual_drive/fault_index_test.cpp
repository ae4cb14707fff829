// The fault indexes of a drive file: per-LBA ranges (overlapping ones decided
// by the range given first) and faults chosen by command (code, count and CDB
// pattern), each answering as a walk over every fault in the order given
// would.
#include <gtest/gtest.h>

#include <random>

#include "commands/fault_index.h"

namespace vdrive_test {
namespace {

using virtual_drive::CommandFaults;
using virtual_drive::CommandSelector;
using virtual_drive::LbaFaults;
using virtual_drive::LbaRange;

TEST(LbaFaults, OverlappingRangesAreDecidedByTheFirstGiven) {
    LbaFaults<int> faults;
    faults.add({10, 20}, 1);
    faults.add({15, 30}, 2);
    faults.add({5, 12}, 3);
    faults.add({40, 40}, 4);
    faults.add({-150, -150}, 5);
    faults.add({2147483646, 2147483647}, 6);
    faults.seal();
    const std::pair<std::int32_t, int> cases[] = {
        {4, 0},  {5, 3},  {9, 3},  {10, 1}, {20, 1}, {21, 2}, {30, 2}, {31, 0},
        {39, 0}, {40, 4}, {41, 0}, {-150, 5}, {-149, 0}, {2147483647, 6}, {-2147483647 - 1, 0},
    };
    for (const auto& [lba, owner] : cases) {
        const int* found = faults.find(lba);
        EXPECT_EQ(found == nullptr ? 0 : *found, owner) << lba;
    }
}

// Random ranges: the index answers as the walk over the ranges does, sealed
// or not.
TEST(LbaFaults, IndexAgreesWithAWalkOverTheRanges) {
    std::mt19937 random(17);
    std::uniform_int_distribution<std::int32_t> start(0, 500);
    std::uniform_int_distribution<std::int32_t> length(0, 40);
    LbaFaults<std::size_t> sealed;
    LbaFaults<std::size_t> unsealed;
    std::vector<LbaRange> ranges;
    for (std::size_t i = 0; i < 200; ++i) {
        const std::int32_t first = start(random);
        const LbaRange r{first, first + length(random)};
        ranges.push_back(r);
        sealed.add(r, i);
        unsealed.add(r, i);
    }
    sealed.seal();
    for (std::int32_t lba = -5; lba < 560; ++lba) {
        std::size_t want = SIZE_MAX;  // the first range that holds lba
        for (std::size_t i = 0; i < ranges.size() && want == SIZE_MAX; ++i) {
            if (lba >= ranges[i].first && lba <= ranges[i].last) want = i;
        }
        const std::size_t* a = sealed.find(lba);
        const std::size_t* b = unsealed.find(lba);
        EXPECT_EQ(a == nullptr ? SIZE_MAX : *a, want) << lba;
        EXPECT_EQ(b == nullptr ? SIZE_MAX : *b, want) << lba;
    }
}

// Random ranges and windows: a window is touched when a walk over the ranges
// finds one that shares a sector with it, sealed or not; the window's ends
// just inside and just outside a range included.
TEST(LbaFaults, TouchesAgreesWithAWalkOverTheRanges) {
    std::mt19937 random(23);
    std::uniform_int_distribution<std::int32_t> start(0, 500);
    std::uniform_int_distribution<std::int32_t> length(0, 30);
    LbaFaults<int> sealed;
    LbaFaults<int> unsealed;
    std::vector<LbaRange> ranges;
    for (int i = 0; i < 40; ++i) {
        const std::int32_t first = start(random);
        const LbaRange r{first, first + length(random)};
        ranges.push_back(r);
        sealed.add(r, i);
        unsealed.add(r, i);
    }
    sealed.seal();
    for (std::int32_t first = -5; first < 540; first += 3) {
        for (std::int32_t width = 0; width < 25; width += 4) {
            const std::int32_t last = first + width;
            bool want = false;
            for (const LbaRange& r : ranges) {
                want = want || (r.first <= last && r.last >= first);
            }
            EXPECT_EQ(sealed.touches(first, last), want) << first << ".." << last;
            EXPECT_EQ(unsealed.touches(first, last), want) << first << ".." << last;
        }
    }
    EXPECT_FALSE(LbaFaults<int>().touches(-2147483647 - 1, 2147483647));
}

struct Tagged {
    CommandSelector which;
    int tag;
};

TEST(CommandFaults, SelectsByCodeAndCountInTheOrderGiven) {
    CommandFaults<Tagged> faults;
    faults.add({{0xBE, 0}, 1});   // every READ CD
    faults.add({{-1, 3}, 2});     // the third command of all
    faults.add({{0xBE, 2}, 3});   // the second READ CD
    faults.add({{0x43, 0}, 4});   // every READ TOC
    faults.add({{-1, 0}, 5});     // every command
    faults.add({{0xBE, 2}, 6});
    faults.seal();
    struct Case {
        std::uint8_t opcode;
        unsigned opcodeCount;
        unsigned commandCount;
        std::vector<int> tags;
    } cases[] = {
        {0xBE, 1, 1, {1, 5}},
        {0xBE, 2, 3, {1, 2, 3, 5, 6}},
        {0x43, 1, 3, {2, 4, 5}},
        {0x12, 1, 4, {5}},
        {0x12, 2, 2, {5}},
    };
    for (const Case& c : cases) {
        std::vector<int> tags;
        for (const Tagged* t : faults.select(c.opcode, c.opcodeCount, c.commandCount)) tags.push_back(t->tag);
        EXPECT_EQ(tags, c.tags) << int{c.opcode} << " " << c.opcodeCount << " " << c.commandCount;
    }
}

// A selector of a CDB pattern: hex bytes, ".." open.
CommandSelector pattern(std::initializer_list<int> bytes, unsigned occurrence = 0) {
    CommandSelector s;
    for (int b : bytes) {
        if (b < 0) {
            s.addOpenByte();
        } else {
            s.addByte(static_cast<std::uint8_t>(b));
        }
    }
    s.opcode = s.bytes[0];
    s.occurrence = occurrence;
    return s;
}

constexpr int OPEN = -1;

TEST(CommandFaults, PatternsSelectTheCdbsThatBeginWithTheirFixedBytes) {
    CommandFaults<Tagged> faults;
    faults.add({pattern({0x43, 0x02, 0x02}), 1});
    faults.add({pattern({0x43, 0x02, OPEN, 0x00}), 2});
    faults.add({{0x43, 0}, 3});
    faults.add({pattern({0x43, 0x02, 0x02, 0, 0, 0, 0x01, OPEN, OPEN, 0}), 4});
    faults.add({pattern({0x12, 0x01, 0x80}), 5});
    faults.add({pattern({0x43, 0x02, 0x02}, 2), 6});  // the second READ TOC, if it matches
    faults.seal();
    struct Case {
        std::vector<std::uint8_t> cdb;
        unsigned opcodeCount;
        std::vector<int> tags;
    } cases[] = {
        {{0x43, 0x02, 0x02, 0, 0, 0, 0x01, 0x00, 0x10, 0}, 1, {1, 2, 3, 4}},
        {{0x43, 0x02, 0x02, 0, 0, 0, 0x01, 0xFF, 0xFF, 0}, 2, {1, 2, 3, 4, 6}},
        {{0x43, 0x02, 0x05, 0x00}, 1, {2, 3}},
        {{0x43, 0x02, 0x02}, 1, {1, 3}},
        {{0x43, 0x00, 0x02, 0x00}, 2, {3}},
        {{0x12, 0x01, 0x80, 0x00, 0xFF, 0x00}, 1, {5}},
        {{0x12, 0x01, 0x00, 0x00, 0xFF, 0x00}, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> tags;
        for (const Tagged* t : faults.select(c.cdb.data(), c.cdb.size(), c.opcodeCount, 9))
            tags.push_back(t->tag);
        EXPECT_EQ(tags, c.tags) << c.cdb.size() << " " << int{c.cdb[1]} << " " << int{c.cdb[2]};
    }
}

TEST(AllocationLength, ComesFromTheFieldOfTheOperationCode) {
    struct Case {
        std::vector<std::uint8_t> cdb;
        bool given;
        std::uint32_t length;
    } cases[] = {
        {{0x43, 0x02, 0x02, 0, 0, 0, 0x01, 0x03, 0x24, 0}, true, 0x0324},
        {{0x12, 0x00, 0x00, 0x00, 0x60, 0x00}, true, 96},
        {{0x12, 0x00, 0x00, 0x01, 0x00, 0x00}, true, 256},
        {{0x12, 0x00, 0x00, 0x00, 0x00, 0x00}, true, 0},
        {{0x1A, 0x00, 0x2A, 0x00, 0xFC, 0x00}, true, 0xFC},
        {{0xBD, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x08, 0, 0}, true, 8},
        {{0x5A, 0x00, 0x2A, 0, 0, 0, 0, 0x01}, true, 0x0100},  // short: byte 8 reads as 0
        {{0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0}, false, 0},
        {{0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0}, false, 0},
        {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t length = 99;
        EXPECT_EQ(virtual_drive::allocationLength(c.cdb.data(), c.cdb.size(), length), c.given) << c.cdb.size();
        EXPECT_EQ(length, c.length) << c.cdb.size();
    }
}

// Random patterns over two byte values: the index answers as a walk over
// every selector does, sealed or not.
TEST(CommandFaults, PatternIndexAgreesWithAWalk) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> coin(0, 2);
    std::uniform_int_distribution<std::size_t> size(1, 5);
    auto randomBytes = [&](std::size_t n, bool open) {
        std::vector<int> out{0x28};
        while (out.size() < n) {
            const int c = coin(random);
            out.push_back(open && c == 2 ? OPEN : c % 2);
        }
        return out;
    };
    CommandFaults<Tagged> sealed;
    CommandFaults<Tagged> unsealed;
    std::vector<CommandSelector> given;
    for (int tag = 0; tag < 300; ++tag) {
        CommandSelector s;
        for (int b : randomBytes(size(random), true))
            (void)(b < 0 ? s.addOpenByte() : s.addByte(static_cast<std::uint8_t>(b)));
        s.opcode = 0x28;
        given.push_back(s);
        sealed.add({s, tag});
        unsealed.add({s, tag});
    }
    sealed.seal();
    for (int n = 0; n < 500; ++n) {
        std::vector<std::uint8_t> cdb;
        for (int b : randomBytes(size(random), false))
            cdb.push_back(static_cast<std::uint8_t>(b));
        std::vector<int> want;
        for (std::size_t i = 0; i < given.size(); ++i) {
            if (given[i].matchesCdb(cdb.data(), cdb.size())) want.push_back(static_cast<int>(i));
        }
        for (const CommandFaults<Tagged>* faults : {&sealed, &unsealed}) {
            std::vector<int> tags;
            for (const Tagged* t : faults->select(cdb.data(), cdb.size(), 1, 1))
                tags.push_back(t->tag);
            EXPECT_EQ(tags, want);
        }
    }
}

}  // namespace
}  // namespace vdrive_test
