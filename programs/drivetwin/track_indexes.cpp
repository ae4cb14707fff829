// Where each track's indexes begin, from the Q sub-channel the drive gave
// with every sector: the pregap (index 0) belongs to its own track, with
// that track's sector mode, and the area before track 1's index 1 (a hidden
// track) is track 1's pregap.
#include <cstdio>
#include <vector>

#include "drivetwin/capture.h"
#include "drivetwin/layout.h"
#include "mmc/msf.h"

namespace drivetwin {
namespace {

// The sectors of the sub-channel file read at once.
constexpr std::size_t SUB_BLOCK = 4096;
constexpr std::size_t Q_AT = 12;  // Q's 12 bytes in a de-interleaved record

// The CRC of Q (x^16 + x^12 + x^5 + 1 over bytes 0-9, inverted, bytes 10-11).
bool qCrcValid(const std::uint8_t* q) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        crc ^= static_cast<unsigned>(q[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (crc << 1 ^ 0x1021) & 0xFFFF : crc << 1 & 0xFFFF;
    }
    crc = ~crc & 0xFFFF;
    return q[10] == (crc >> 8) && q[11] == (crc & 0xFF);
}

int fromBcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
bool isBcd(std::uint8_t b) { return (b >> 4) < 10 && (b & 0x0F) < 10; }

void note(TrackIndexes& into, int track, int index, std::int32_t lba) { into[track].try_emplace(index, lba); }

}  // namespace

void IndexReader::scan(const DiscLayout& layout, const std::string& subchannel, std::int64_t records) {
    if (records <= scanned_) return;
    std::FILE* sub = std::fopen(subchannel.c_str(), "rb");
    if (sub == nullptr) return;
    std::vector<std::uint8_t> block(SUB_BLOCK * SUBCHANNEL);
    if (std::fseek(sub, static_cast<long>(scanned_ * static_cast<std::int64_t>(SUBCHANNEL)), SEEK_SET) == 0) {
        while (scanned_ < records) {
            const std::size_t got = std::fread(block.data(), SUBCHANNEL, SUB_BLOCK, sub);
            if (got == 0) break;
            for (std::size_t i = 0; i < got && scanned_ < records; ++i, ++scanned_) {
                const std::uint8_t* q = block.data() + SUBCHANNEL * i + Q_AT;
                if ((q[0] & 0x0F) != 1 || !isBcd(q[1]) || !isBcd(q[2]) || q[1] == 0) continue;
                const std::int32_t lba = layout.lbaOfRecord(scanned_);
                note(any_, fromBcd(q[1]), fromBcd(q[2]), lba);
                if (qCrcValid(q)) note(valid_, fromBcd(q[1]), fromBcd(q[2]), lba);
            }
        }
    }
    std::fclose(sub);
}

TrackIndexes IndexReader::indexes(const DiscLayout& layout) const {
    const TrackIndexes& named = valid_.empty() ? any_ : valid_;
    TrackIndexes out;
    std::int32_t previousStart = -1;
    for (const TocEntry& t : layout.entries) {
        if (t[POINT] < 1 || t[POINT] > 99 || (t[ADR_CONTROL] >> 4) != 1) continue;
        const int track = t[POINT];
        const std::int32_t start = mmc::lbaOfMsf(t[PMIN], t[PSEC], t[PFRAME]);
        if (const auto found = named.find(track); found != named.end()) {
            for (const auto& [index, lba] : found->second) {
                const bool pregap = index == 0 && lba < start && lba > previousStart;
                if (pregap || (index >= 2 && lba > start)) out[track][index] = lba;
            }
        }
        // Before the first track of the disc: its pregap, from LBA 0.
        if (previousStart < 0 && start > 0 && out[track].count(0) == 0 && layout.recordOf(0) == 0) out[track][0] = 0;
        previousStart = start;
    }
    return out;
}

}  // namespace drivetwin
