// The command ring as the kernel fills it: a batch of commands answered in
// one pass and told with one write, entries that wrap the ring's end behind
// a padding entry, an answer split between the data area's end and its
// start, a 1 MiB read in one command, and an entry that points outside the
// shared memory.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "command_loop.h"
#include "kernel_side.h"
#include "test_disc.h"
#include "uio_ring.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t DATA_AREA = 2 * 1024 * 1024;

Bytes read10(std::int32_t lba, std::uint16_t count) {
    return {0x28, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
            static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
}

// A mapping with the mailbox, a ring of ringSize bytes and a 2 MiB data
// area, served by a UioRing whose writes to the kernel go down a pipe.
class Ring : public ::testing::Test {
protected:
    void start(std::uint32_t ringSize) {
        size = 4096 + ringSize + DATA_AREA;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        map = static_cast<std::uint8_t*>(p);
        dataStart = (kernel_ring_init(map, ringSize) + 4095) / 4096 * 4096;
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        kicks = fds[0];
        std::string error;
        ASSERT_TRUE(ring.adopt(fds[1], map, size, error)) << error;
        drive = vdrive_test::open(folder.writeBytes("disc.iso", vdrive_test::isoBytes(600)));
        answer = [this](vdrive_server::RingCommand& c) { vdrive_server::answerWithDrive(*drive, "disc", c, scratch); };
    }
    void TearDown() override {
        ring.close();
        if (kicks >= 0) {
            close(kicks);
        }
    }
    std::uint32_t queue(const Bytes& cdb, const std::vector<kernel_piece>& pieces) {
        return kernel_ring_queue(map, cdb.data(), cdb.size(), pieces.data(), static_cast<std::uint32_t>(pieces.size()));
    }
    kernel_answer answerAt(std::uint32_t entry) const {
        kernel_answer a{};
        kernel_ring_answer(map, entry, &a);
        return a;
    }
    // The writes that told the kernel of answers since the last call.
    std::size_t kicksWritten() {
        std::uint8_t buffer[256];
        std::size_t total = 0;
        for (ssize_t n; (n = read(kicks, buffer, sizeof buffer)) > 0;) {
            total += static_cast<std::size_t>(n);
        }
        return total / 4;
    }
    Bytes bytesAt(std::size_t offset, std::size_t length) const {
        return Bytes(map + offset, map + offset + length);
    }
    static Bytes sectors(std::int32_t lba, std::size_t count) {
        Bytes out;
        for (std::size_t s = 0; s < count; ++s) {
            for (std::size_t k = 0; k < 2048; ++k) {
                out.push_back(vdrive_test::patternByte(lba + static_cast<std::int32_t>(s), k));
            }
        }
        return out;
    }

    vdrive_test::TempFolder folder;
    std::shared_ptr<virtual_drive::Drive> drive;
    Bytes scratch;
    vdrive_server::CommandHandler answer;
    vdrive_server::UioRing ring;
    std::uint8_t* map = nullptr;
    std::size_t size = 0;
    std::size_t dataStart = 0;
    int kicks = -1;
};

TEST_F(Ring, BatchIsAnsweredInOnePassAndToldWithOneWrite) {
    start(64 * 1024);
    const std::uint32_t unitReady = queue({0x00, 0, 0, 0, 0, 0}, {});
    const std::uint32_t inquiry = queue({0x12, 0, 0, 0, 36, 0}, {{dataStart, 36}});
    const std::uint32_t read = queue(read10(16, 2), {{dataStart + 4096, 4096}});
    EXPECT_EQ(ring.serve(answer), 3u);
    EXPECT_EQ(kicksWritten(), 1u);
    EXPECT_EQ(kernel_ring_tail(map), kernel_ring_head(map));
    for (std::uint32_t entry : {unitReady, inquiry, read}) {
        EXPECT_EQ(answerAt(entry).status, 0) << entry;
    }
    EXPECT_TRUE(answerAt(inquiry).has_length);
    EXPECT_EQ(answerAt(inquiry).length, 36u);
    EXPECT_EQ(answerAt(read).length, 4096u);
    EXPECT_EQ(bytesAt(dataStart + 4096, 4096), sectors(16, 2));
    // Nothing waiting: no answer, no write.
    EXPECT_EQ(ring.serve(answer), 0u);
    EXPECT_EQ(kicksWritten(), 0u);
}

TEST_F(Ring, EntriesWrapTheRingsEndBehindPadding) {
    start(448);  // three entries of 128 bytes and 64 left over
    for (std::int32_t lba = 0; lba < 10; ++lba) {
        const std::uint32_t entry = queue(read10(lba, 1), {{dataStart, 2048}});
        ASSERT_EQ(ring.serve(answer), 1u) << lba;
        EXPECT_EQ(answerAt(entry).status, 0) << lba;
        EXPECT_EQ(bytesAt(dataStart, 2048), sectors(lba, 1)) << lba;
        EXPECT_EQ(kernel_ring_tail(map), kernel_ring_head(map)) << lba;
    }
    EXPECT_EQ(kicksWritten(), 10u);
}

TEST_F(Ring, AnswerSplitBetweenTheDataAreasEndAndItsStart) {
    start(64 * 1024);
    const std::size_t end = size;
    std::fill(map + dataStart, map + end, std::uint8_t{0xEE});
    // Two sectors asked with a 6 KiB area: 1 KiB at the end, 5 KiB at the start.
    const std::uint32_t entry = queue(read10(100, 2), {{end - 1024, 1024}, {dataStart, 5120}});
    EXPECT_EQ(ring.serve(answer), 1u);
    EXPECT_EQ(answerAt(entry).status, 0);
    EXPECT_EQ(answerAt(entry).length, 4096u);
    const Bytes want = sectors(100, 2);
    EXPECT_EQ(bytesAt(end - 1024, 1024), Bytes(want.begin(), want.begin() + 1024));
    EXPECT_EQ(bytesAt(dataStart, 3072), Bytes(want.begin() + 1024, want.end()));
    EXPECT_EQ(bytesAt(dataStart + 3072, 2048), Bytes(2048, 0));  // zeros past the answer
}

TEST_F(Ring, OneMebibyteReadInOneCommand) {
    start(64 * 1024);
    struct Case {
        const char* name;
        bool reversed;  // 4 KiB blocks end to end, or in reverse order
    };
    for (const Case& c : {Case{"blocks in order", false}, Case{"blocks reversed", true}}) {
        std::vector<kernel_piece> blocks;
        for (std::size_t b = 0; b < 256; ++b) {
            const std::size_t at = c.reversed ? 255 - b : b;
            blocks.push_back({dataStart + at * 4096, 4096});
        }
        const std::uint32_t entry = queue(read10(20, 512), blocks);
        EXPECT_EQ(ring.serve(answer), 1u) << c.name;
        EXPECT_EQ(answerAt(entry).status, 0) << c.name;
        EXPECT_EQ(answerAt(entry).length, 1048576u) << c.name;
        Bytes got;
        for (const kernel_piece& p : blocks) {
            const Bytes piece = bytesAt(p.offset, p.length);
            got.insert(got.end(), piece.begin(), piece.end());
        }
        EXPECT_TRUE(got == sectors(20, 512)) << c.name;
    }
}

TEST_F(Ring, EntryOutsideTheSharedMemoryIsRefused) {
    start(64 * 1024);
    const std::uint32_t entry = queue(read10(0, 1), {{dataStart, 2048}});
    kernel_ring_set_cdb_offset(map, entry, size + 100);
    EXPECT_EQ(ring.serve(answer), 1u);
    const kernel_answer a = answerAt(entry);
    EXPECT_EQ(a.status, 0x02);
    EXPECT_EQ((Bytes{a.sense[0], a.sense[2], a.sense[12], a.sense[13]}), (Bytes{0x70, 0x05, 0x24, 0x00}));
}

}  // namespace
