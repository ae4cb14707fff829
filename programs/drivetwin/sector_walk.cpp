// The raw read of every sector, in batches of READ CD; a batch that fails is
// read again sector by sector, so that each failure is recorded at its LBA.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#include "drivetwin/capture.h"
#include "drivetwin/exchange.h"
#include "drivetwin/writers.h"
#include "mmc/byte_order.h"
#include "mmc/msf.h"
#include "mmc/sense.h"
#include "platform/clock.h"

namespace drivetwin {
namespace {

constexpr std::size_t RECORD = RAW_SECTOR + SUBCHANNEL;
// The time between checkpoints of the twin's files.
constexpr std::uint64_t CHECKPOINT_MS = 5000;
using mmc::USER_DATA;

// A read of data.size() bytes: scsiExec's status, or SHORT_ANSWER where the
// drive answered GOOD over fewer bytes (no read of the sectors), and the sense.
int readInto(DeviceSpec device, const std::uint8_t* cdb, std::vector<std::uint8_t>& data,
             std::vector<std::uint8_t>& sense) {
    CommandResult result{};
    int status =
        scsiExecResult(device, cdb, CDB_SIZE, data.data(), static_cast<std::uint32_t>(data.size()), DIR_IN, &result);
    if (status == 1 && result.bytesMoved < data.size()) status = SHORT_ANSWER;
    sense = status == 1 ? std::vector<std::uint8_t>{} : senseOf(result);
    return status;
}

// The sectors into their records (2352 bytes and 96 of sub-channel, zeros
// when the drive gives none) and, when asked for, their C2 pointers into
// pointers (294 bytes each); data is the buffer the drive answers into, kept
// from read to read.
int readSectors(DeviceSpec device, std::int32_t lba, int count, ReadCdFields fields, std::uint8_t* area,
                std::uint8_t* pointers, std::vector<std::uint8_t>& sense, std::vector<std::uint8_t>& data) {
    const std::size_t stride = fields.stride();
    const std::vector<std::uint8_t> cdb = readCdCommand(lba, count, fields);
    data.assign(stride * static_cast<std::size_t>(count), 0);
    const int status = readInto(device, cdb.data(), data, sense);
    std::memset(area, 0, RECORD * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* from = data.data() + stride * static_cast<std::size_t>(i);
        std::uint8_t* record = area + RECORD * static_cast<std::size_t>(i);
        std::memcpy(record, from, RAW_SECTOR);
        if (fields.c2 == 1)
            std::memcpy(pointers + C2_POINTERS * static_cast<std::size_t>(i), from + RAW_SECTOR, C2_POINTERS);
        if (fields.subchannel) std::memcpy(record + RAW_SECTOR, from + RAW_SECTOR + fields.c2Bytes(), SUBCHANNEL);
    }
    return status;
}

// Whether the drive gives the sub-channel and the C2 pointers that READ CD
// asks for, from the first two sectors of the disc's first track, audio or
// data, read with both into an area filled with A5h: the bytes the drive
// gave end where the filling begins, at 2742 bytes a sector (both), 2646 (no
// sub-channel), 2448 (no C2 pointers) or 2352 (neither). Where that shows no
// such length (the rest of the area filled by a driver), a data sector's
// second sync pattern tells: it lies 2742, 2646, 2448 or 2352 bytes in
// (an area given to its end with a sub-channel there is both); otherwise the
// sub-channel is taken as given and the C2 pointers as not. A
// drive that refuses the C2 field gives none. A drive that gives the 294
// pointers is taken to give the block error byte with them (10b) too. reads
// counts the sectors read.
void probeReadCd(DeviceSpec device, std::int32_t lba, CaptureState& state, std::map<std::int32_t, unsigned>& reads) {
    static constexpr std::uint8_t SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    constexpr std::uint8_t FILL = 0xA5;
    ReadCdFields fields{true, 1};
    std::vector<std::uint8_t> area(2 * fields.stride(), FILL);
    CommandResult result{};
    std::vector<std::uint8_t> cdb = readCdCommand(lba, 2, fields);
    int status = scsiExecResult(device, cdb.data(), CDB_SIZE, area.data(), static_cast<std::uint32_t>(area.size()),
                                DIR_IN, &result);
    const std::vector<std::uint8_t> sense = status == 1 ? std::vector<std::uint8_t>{} : senseOf(result);
    if (sense.size() >= 14 && (sense[2] & 0x0F) == mmc::ILLEGAL_REQUEST && sense[12] == 0x24) {
        fields.c2 = 0;
        cdb = readCdCommand(lba, 2, fields);
        std::fill(area.begin(), area.end(), FILL);
        status = scsiExec(device, cdb.data(), CDB_SIZE, nullptr, area.data(), static_cast<std::uint32_t>(area.size()),
                          DIR_IN);
    }
    state.c2Pointers = false;
    if (status != 1) return;
    ++reads[lba];
    ++reads[lba + 1];
    const ReadCdFields layouts[] = {ReadCdFields{true, fields.c2}, ReadCdFields{false, fields.c2},
                                    ReadCdFields{true, 0}, ReadCdFields{false, 0}};
    std::size_t given = area.size();
    while (given > 0 && area[given - 1] == FILL)
        --given;
    const auto syncAt = [&](std::size_t at) {
        return std::equal(std::begin(SYNC), std::end(SYNC), area.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // An area given to its end ends with the second sector's sub-channel,
    // which is never all zeros (Q names its track); zeros there may be a
    // driver's filling.
    const bool fullAndSubchannel =
        given == area.size() && std::any_of(area.end() - SUBCHANNEL, area.end(), [](std::uint8_t b) { return b != 0; });
    for (const ReadCdFields layout : layouts) {
        const bool byLength = (given < area.size() || fullAndSubchannel) && given == 2 * layout.stride();
        const bool bySync = given == area.size() && !fullAndSubchannel && syncAt(0) && syncAt(layout.stride());
        if (byLength || bySync) {
            state.c2Pointers = layout.c2 == 1;
            state.noSubchannel = !layout.subchannel;
            return;
        }
    }
}

// The start of the disc's first track with two sectors in the image, audio
// or data, where the probe reads.
std::int32_t probeLba(const DiscLayout& layout) {
    for (const TocEntry& t : layout.entries) {
        const std::int32_t lba = mmc::lbaOfMsf(t[PMIN], t[PSEC], t[PFRAME]);
        if (t[POINT] >= 1 && t[POINT] <= 99 && (t[ADR_CONTROL] >> 4) == 1 && layout.sectorsLeftInSession(lba) >= 2) {
            return lba;
        }
    }
    return -1;
}

// READ(10) of count user data sectors from lba, each laid in its record as a
// Mode 1 sector: sync, header (BCD address, mode 1), the user data, and
// zeros where the drive gave no EDC/ECC and no sub-channel.
int readUserData(DeviceSpec device, std::int32_t lba, int count, std::uint8_t* area, std::vector<std::uint8_t>& sense,
                 std::vector<std::uint8_t>& data) {
    std::uint8_t cdb[CDB_SIZE] = {0x28};
    mmc::putBe32(cdb + 2, static_cast<std::uint32_t>(lba));
    mmc::putBe16(cdb + 7, static_cast<std::uint32_t>(count));
    data.assign(USER_DATA * static_cast<std::size_t>(count), 0);
    std::memset(area, 0, RECORD * static_cast<std::size_t>(count));
    const int status = readInto(device, cdb, data, sense);
    if (status != 1) return status;
    for (int i = 0; i < count; ++i) {
        std::uint8_t* record = area + RECORD * static_cast<std::size_t>(i);
        std::memset(record + 1, 0xFF, 10);
        const mmc::Msf at = mmc::msfOfLba(lba + i);
        record[12] = mmc::toBcd(at.minute);
        record[13] = mmc::toBcd(at.second);
        record[14] = mmc::toBcd(at.frame);
        record[15] = 0x01;
        std::memcpy(record + 16, data.data() + USER_DATA * static_cast<std::size_t>(i), USER_DATA);
    }
    return status;
}

// A failure after which reading on makes no sense: no disc, another disc,
// a drive that cannot be opened any more.
std::string stopReason(const SectorFailure& f) {
    if (f.status == -1) return "the drive cannot be opened";
    if (f.sense.size() >= 14) {
        const int key = f.sense[2] & 0x0F;
        char text[96];
        if (key == mmc::NOT_READY) {
            std::snprintf(text, sizeof text, "the drive is not ready (%02X/%02X/%02X)", key, f.sense[12], f.sense[13]);
            return text;
        }
        if (key == 0x06) {
            std::snprintf(text, sizeof text, "the medium may have changed (%02X/%02X/%02X)", key, f.sense[12], f.sense[13]);
            return text;
        }
    }
    return {};
}

class Walk {
public:
    Walk(DeviceSpec device, const DiscLayout& layout, const WalkOptions& options, CaptureState& state)
        : device_(device),
          layout_(layout),
          options_(options),
          state_(state),
          reads_(static_cast<std::size_t>(layout.sectorCount()), 0) {}

    bool run(std::FILE* image, std::FILE* sub);

private:
    ReadCdFields fields() const { return state_.fields(); }
    int batchSize() const;
    bool readBatch(std::int32_t lba, int count);
    bool readRange(std::int32_t lba, int count, std::uint8_t* area, std::uint8_t* pointers, bool first);
    bool readSingle(std::int32_t lba, std::uint8_t* record, std::uint8_t* pointers);
    int read(std::int32_t lba, int count, std::uint8_t* area, std::uint8_t* pointers, std::vector<std::uint8_t>& sense);
    void countReads(std::int32_t lba, int count, int status, const std::vector<std::uint8_t>& sense);
    unsigned readsOf(std::int32_t lba) const;
    bool readOne(std::int32_t lba, std::uint8_t* record, std::uint8_t* pointers);
    void markC2(std::int32_t lba, int count, const std::uint8_t* pointers);
    void reread(std::int32_t lba, int count, std::uint8_t* area, const std::uint8_t* pointers);
    void settle(std::int32_t lba, std::uint8_t* record, const std::uint8_t* pointers, const std::uint8_t* second,
                const std::uint8_t* secondPointers);
    void markSettled(std::int32_t lba, const std::uint8_t* pointers, unsigned goodAfter);
    bool append(std::FILE* image, std::FILE* sub, int count);
    void showProgress(bool last);

    DeviceSpec device_;
    const DiscLayout& layout_;
    const WalkOptions& options_;
    CaptureState& state_;
    std::vector<std::uint8_t> answer_;  // what the drive answers a read, before it is laid into records
    std::vector<std::uint8_t> area_;
    std::vector<std::uint8_t> pointers_;
    std::vector<std::uint8_t> imageBlock_;
    std::vector<std::uint8_t> subBlock_;
    std::size_t transfer_ = transferFor(maxTransfer(device_));  // bytes a read may ask for
    int limit_ = std::numeric_limits<int>::max();  // sectors a read may ask for, once the drive refused a length
    std::vector<std::uint8_t> reads_;  // READ CD reads of each record's sector (at most 255)
    std::FILE* image_ = nullptr;
    std::FILE* sub_ = nullptr;
    std::uint64_t startMs_ = platform::nowMs();
    std::uint64_t checkpointMs_ = startMs_;
    std::int64_t startRecord_ = 0;
    int shownPercent_ = -1;
};

int Walk::read(std::int32_t lba, int count, std::uint8_t* area, std::uint8_t* pointers,
               std::vector<std::uint8_t>& sense) {
    std::memset(pointers, 0, C2_POINTERS * static_cast<std::size_t>(count));
    if (state_.userDataOnly()) return readUserData(device_, lba, count, area, sense, answer_);
    const int status = readSectors(device_, lba, count, fields(), area, pointers, sense, answer_);
    countReads(lba, count, status, sense);
    return status;
}

// The drive reads the sectors of a READ CD in turn: all of them, or those
// before the LBA its sense names.
void Walk::countReads(std::int32_t lba, int count, int status, const std::vector<std::uint8_t>& sense) {
    std::int64_t end = lba + count;
    if (status != 1) {
        end = sense.size() >= 7 && (sense[0] & 0x80) != 0
                  ? std::int64_t{static_cast<std::int32_t>(mmc::be32(&sense[3]))}
                  : lba;
    }
    for (std::int64_t at = lba; at < std::min<std::int64_t>(end, lba + count); ++at) {
        const std::int64_t record = layout_.recordOf(static_cast<std::int32_t>(at));
        if (record >= 0 && reads_[static_cast<std::size_t>(record)] < 255) ++reads_[static_cast<std::size_t>(record)];
    }
}

unsigned Walk::readsOf(std::int32_t lba) const {
    const auto earlier = options_.earlierReads.find(lba);
    const std::int64_t record = layout_.recordOf(lba);
    return (earlier == options_.earlierReads.end() ? 0 : earlier->second) +
           (record < 0 ? 0 : reads_[static_cast<std::size_t>(record)]);
}

bool Walk::readOne(std::int32_t lba, std::uint8_t* record, std::uint8_t* pointers) {
    SectorFailure f{lba, 0, {}};
    for (int attempt = 0; attempt <= options_.retries; ++attempt) {
        f.status = read(lba, 1, record, pointers, f.sense);
        if (f.status == 1) return true;
        if (!stopReason(f).empty()) break;
    }
    std::memset(record, 0, RECORD);
    if (const std::string reason = stopReason(f); !reason.empty()) {
        state_.stopped = reason;
        return false;
    }
    state_.failures.push_back(f);
    return true;
}

bool flagged(const std::uint8_t* pointers) {
    return std::any_of(pointers, pointers + C2_POINTERS, [](std::uint8_t b) { return b != 0; });
}

// The sectors with C2 errors flagged, marked with their pointers.
void Walk::markC2(std::int32_t lba, int count, const std::uint8_t* pointers) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* own = pointers + C2_POINTERS * static_cast<std::size_t>(i);
        if (flagged(own))
            state_.marks.push_back(SectorMark{SectorMark::Kind::c2, lba + i, 0, {own, own + C2_POINTERS}});
    }
}

// The sectors in area read again: a sector that reads otherwise, in its
// bytes or in its C2 pointers (a drive whose error correction restores the
// bytes of a bad read flags them all the same), is settled.
void Walk::reread(std::int32_t lba, int count, std::uint8_t* area, const std::uint8_t* pointers) {
    std::vector<std::uint8_t> second(RECORD * static_cast<std::size_t>(count));
    std::vector<std::uint8_t> secondPointers(C2_POINTERS * static_cast<std::size_t>(count));
    std::vector<std::uint8_t> sense;
    if (read(lba, count, second.data(), secondPointers.data(), sense) != 1) return;
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        std::uint8_t* first = area + RECORD * at;
        const std::uint8_t* again = second.data() + RECORD * at;
        const std::uint8_t* own = pointers + C2_POINTERS * at;
        const std::uint8_t* ownAgain = secondPointers.data() + C2_POINTERS * at;
        if (!std::equal(first, first + RAW_SECTOR, again) || !std::equal(own, own + C2_POINTERS, ownAgain))
            settle(lba + i, first, own, again, ownAgain);
    }
}

// A settled sector's marks: unstable (good after goodAfter reads, or never:
// 0), and C2 errors where pointers flags any, in place of those its first
// read flagged.
void Walk::markSettled(std::int32_t lba, const std::uint8_t* pointers, unsigned goodAfter) {
    auto& marks = state_.marks;
    marks.erase(std::remove_if(marks.begin(), marks.end(),
                               [lba](const SectorMark& m) { return m.kind == SectorMark::Kind::c2 && m.lba == lba; }),
                marks.end());
    markC2(lba, 1, pointers);
    marks.push_back(SectorMark{SectorMark::Kind::unstable, lba, goodAfter, {}});
}

// A sector whose two reads differ: read until two reads in a row agree, in
// bytes and pointers, the reads before them bad ("unstable = LBA after N");
// else never good, kept as the byte most reads gave at each place, with the
// pointers every read gave.
void Walk::settle(std::int32_t lba, std::uint8_t* record, const std::uint8_t* pointers, const std::uint8_t* second,
                  const std::uint8_t* secondPointers) {
    const auto both = [](const std::uint8_t* bytes, const std::uint8_t* flags) {
        std::vector<std::uint8_t> whole(bytes, bytes + RAW_SECTOR);
        whole.insert(whole.end(), flags, flags + C2_POINTERS);
        return whole;
    };
    std::vector<std::vector<std::uint8_t>> seen{both(record, pointers), both(second, secondPointers)};
    std::vector<std::uint8_t> next(RECORD);
    std::uint8_t nextPointers[C2_POINTERS];
    std::vector<std::uint8_t> sense;
    while (seen.size() < SETTLE_READS && read(lba, 1, next.data(), nextPointers, sense) == 1) {
        std::vector<std::uint8_t> got = both(next.data(), nextPointers);
        if (got == seen.back()) {
            std::memcpy(record, next.data(), RECORD);
            markSettled(lba, nextPointers, readsOf(lba) - 2);
            return;
        }
        seen.push_back(std::move(got));
    }
    std::uint8_t steady[C2_POINTERS];
    for (std::size_t at = 0; at < C2_POINTERS; ++at) {
        steady[at] = 0xFF;
        for (const auto& got : seen)
            steady[at] = static_cast<std::uint8_t>(steady[at] & got[RAW_SECTOR + at]);
    }
    for (std::size_t at = 0; at < RAW_SECTOR; ++at) {
        std::map<std::uint8_t, std::size_t> votes;
        for (const auto& read : seen)
            ++votes[read[at]];
        record[at] = std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                     })->first;
    }
    markSettled(lba, steady, 0);
}

// The sectors a read asks for: as many as the road's transfer holds, fewer
// once the drive refused a length.
int Walk::batchSize() const {
    const std::size_t perSector = state_.userDataOnly() ? USER_DATA : fields().stride();
    return std::max(1, std::min(limit_, static_cast<int>(transfer_ / perSector)));
}

// A refusal of the transfer rather than of a sector: no sense at all (the
// host adapter or the platform refused the length), or INVALID FIELD IN CDB.
bool lengthRefused(const std::vector<std::uint8_t>& sense) {
    return sense.size() < 14 || ((sense[2] & 0x0F) == mmc::ILLEGAL_REQUEST && sense[12] == 0x24);
}

bool Walk::readBatch(std::int32_t lba, int count) {
    area_.resize(RECORD * static_cast<std::size_t>(count));
    pointers_.resize(C2_POINTERS * static_cast<std::size_t>(count));
    return readRange(lba, count, area_.data(), pointers_.data(), true);
}

// count sectors from lba read at once; where the drive fails them, read
// again in halves down to one sector, so that each failure is recorded at its
// own LBA. A refused length halves every later read too.
bool Walk::readRange(std::int32_t lba, int count, std::uint8_t* area, std::uint8_t* pointers, bool first) {
    if (count == 1 && !first) return readSingle(lba, area, pointers);
    std::vector<std::uint8_t> sense;
    int status = read(lba, count, area, pointers, sense);
    if (status != 1 && state_.readCdRefusal.empty() && refusesCommand(sense)) {
        state_.readCdRefusal = sense;
        state_.readCdMsf = options_.readCdMsf;
        status = read(lba, count, area, pointers, sense);
    }
    if (status == 1) {
        markC2(lba, count, pointers);
        if (options_.reread && !state_.userDataOnly()) reread(lba, count, area, pointers);
        return true;
    }
    if (const std::string reason = stopReason(SectorFailure{lba, status, sense}); !reason.empty()) {
        state_.stopped = reason;
        return false;
    }
    if (count == 1) return readSingle(lba, area, pointers);
    if (lengthRefused(sense)) limit_ = std::min(limit_, count / 2);
    const int half = count / 2;
    const auto after = static_cast<std::size_t>(half);
    return readRange(lba, half, area, pointers, false) &&
           readRange(lba + half, count - half, area + RECORD * after, pointers + C2_POINTERS * after, false);
}

// One sector read (again) on its own, retried as asked; a failure recorded.
bool Walk::readSingle(std::int32_t lba, std::uint8_t* record, std::uint8_t* pointers) {
    const std::size_t failuresBefore = state_.failures.size();
    if (!readOne(lba, record, pointers)) return false;
    if (state_.failures.size() != failuresBefore) return true;
    markC2(lba, 1, pointers);
    if (options_.reread && !state_.userDataOnly()) reread(lba, 1, record, pointers);
    return true;
}

// The batch's records to the files, each file in one write.
bool Walk::append(std::FILE* image, std::FILE* sub, int count) {
    const auto n = static_cast<std::size_t>(count);
    imageBlock_.resize(RAW_SECTOR * n);
    subBlock_.resize(SUBCHANNEL * n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* record = area_.data() + RECORD * i;
        std::memcpy(imageBlock_.data() + RAW_SECTOR * i, record, RAW_SECTOR);
        deinterleave(record + RAW_SECTOR, subBlock_.data() + SUBCHANNEL * i);
    }
    return std::fwrite(imageBlock_.data(), 1, imageBlock_.size(), image) == imageBlock_.size() &&
           std::fwrite(subBlock_.data(), 1, subBlock_.size(), sub) == subBlock_.size() && std::fflush(image) == 0 &&
           std::fflush(sub) == 0;
}

std::string timeLeft(std::uint64_t elapsedMs, std::int64_t done, std::int64_t left) {
    if (elapsedMs == 0 || done == 0) return "--:--:--";
    const auto seconds = static_cast<long long>(static_cast<double>(elapsedMs) / 1000.0 * static_cast<double>(left) /
                                                static_cast<double>(done));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// One line at every new whole percent, and the newline at the end.
void Walk::showProgress(bool last) {
    const std::int64_t total = layout_.sectorCount();
    const int percent = total == 0 ? 100 : static_cast<int>(state_.next * 100 / total);
    if (percent != shownPercent_) {
        shownPercent_ = percent;
        if (options_.progress != nullptr) {
            std::fprintf(options_.progress, "\rsector %lld of %lld (%d%%), time left %s",
                         static_cast<long long>(state_.next), static_cast<long long>(total), percent,
                         timeLeft(platform::nowMs() - startMs_, state_.next - startRecord_, total - state_.next).c_str());
        }
    }
    // Every few seconds the twin's files (the image files on the disk before
    // the state that counts their records).
    const std::uint64_t now = platform::nowMs();
    if (options_.checkpoint != nullptr && !last && now - checkpointMs_ >= CHECKPOINT_MS) {
        checkpointMs_ = now;
        if (syncFile(image_) && syncFile(sub_)) options_.checkpoint(state_, options_.context);
    }
    if (options_.progress != nullptr) {
        if (last) std::fputs("\n", options_.progress);
        std::fflush(options_.progress);
    }
}

bool Walk::run(std::FILE* image, std::FILE* sub) {
    image_ = image;
    sub_ = sub;
    startRecord_ = state_.next;
    const std::int64_t total = layout_.sectorCount();
    while (state_.next < total && state_.stopped.empty()) {
        if (interrupted()) {
            state_.stopped = "interrupted";
            break;
        }
        const std::int32_t lba = layout_.lbaOfRecord(state_.next);
        // A batch never crosses the end of a session.
        const int count = static_cast<int>(std::min<std::int64_t>(batchSize(), layout_.sectorsLeftInSession(lba)));
        const std::size_t failuresBefore = state_.failures.size();
        const std::size_t marksBefore = state_.marks.size();
        if (!readBatch(lba, count)) {
            state_.failures.resize(failuresBefore);  // the batch is read again on resume
            state_.marks.resize(marksBefore);
            break;
        }
        if (!append(image, sub, count)) {
            state_.failures.resize(failuresBefore);
            state_.marks.resize(marksBefore);
            state_.stopped = "cannot write the image files";
            break;
        }
        state_.next += count;
        showProgress(false);
    }
    showProgress(true);
    return state_.stopped.empty();
}

}  // namespace

std::size_t transferFor(std::uint32_t road) {
    return road == 0 || road == UINT32_MAX ? UNTOLD_TRANSFER : std::min<std::size_t>(road, MAX_TRANSFER);
}

std::vector<std::uint8_t> readCdCommand(std::int32_t lba, int count, ReadCdFields fields) {
    const auto byte9 = static_cast<std::uint8_t>(0xF8 | fields.c2 << 1);
    const auto byte10 = static_cast<std::uint8_t>(fields.subchannel ? 0x01 : 0x00);
    std::vector<std::uint8_t> cdb = {0xBE, 0x00, 0, 0, 0, 0, 0, 0, 0, byte9, byte10, 0x00};
    if (fields.msf) {
        // The start and the end (the first sector not read) as MSF.
        cdb[0] = 0xB9;
        for (const auto& [at, address] : {std::pair{3, lba}, std::pair{6, lba + count}}) {
            const mmc::Msf msf = mmc::msfOfLba(address);
            cdb[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(msf.minute);
            cdb[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(msf.second);
            cdb[static_cast<std::size_t>(at) + 2] = static_cast<std::uint8_t>(msf.frame);
        }
        return cdb;
    }
    mmc::putBe32(&cdb[2], static_cast<std::uint32_t>(lba));
    mmc::putBe24(&cdb[6], static_cast<std::uint32_t>(count));
    return cdb;
}

bool sameDiscAsImage(DeviceSpec device, const DiscLayout& layout, const CaptureState& state, const std::string& image) {
    std::FILE* file = std::fopen(image.c_str(), "rb");
    if (file == nullptr) return true;
    bool same = true;
    for (const std::int64_t record : {std::int64_t{0}, state.next / 2, state.next - 1}) {
        const std::int32_t lba = layout.lbaOfRecord(record);
        const bool marked =
            std::any_of(state.marks.begin(), state.marks.end(), [lba](const SectorMark& m) { return m.lba == lba; }) ||
            std::any_of(state.failures.begin(), state.failures.end(),
                        [lba](const SectorFailure& f) { return f.lba == lba; });
        std::uint8_t stored[RAW_SECTOR];
        if (record < 0 || record >= state.next || marked ||
            std::fseek(file, static_cast<long>(record * static_cast<std::int64_t>(RAW_SECTOR)), SEEK_SET) != 0 ||
            std::fread(stored, 1, RAW_SECTOR, file) != RAW_SECTOR) {
            continue;
        }
        std::uint8_t read[RECORD];
        std::uint8_t pointers[C2_POINTERS];
        std::vector<std::uint8_t> sense;
        std::vector<std::uint8_t> answer;
        const int status = state.userDataOnly() ? readUserData(device, lba, 1, read, sense, answer)
                                                : readSectors(device, lba, 1, ReadCdFields{false, 0, state.readCdMsf},
                                                              read, pointers, sense, answer);
        const std::size_t from = state.userDataOnly() ? 16 : 0;
        const std::size_t to = state.userDataOnly() ? 16 + USER_DATA : RAW_SECTOR;
        if (status == 1 && !std::equal(read + from, read + to, stored + from)) same = false;
    }
    std::fclose(file);
    return same;
}

bool walkSectors(DeviceSpec device, const DiscLayout& layout, const CaptureFiles& files, const WalkOptions& options,
                 CaptureState& state) {
    std::error_code error;
    for (const auto& [path, size] : {std::pair{files.image, RAW_SECTOR}, std::pair{files.subchannel, SUBCHANNEL}}) {
        if (!std::filesystem::exists(path, error)) {
            std::FILE* created = std::fopen(path.c_str(), "wb");
            if (created == nullptr) {
                state.stopped = "cannot create " + path;
                return false;
            }
            std::fclose(created);
        }
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(state.next) * size, error);
        if (error) {
            state.stopped = "cannot write " + path;
            return false;
        }
    }
    WalkOptions walk = options;
    if (!state.readCdRefusal.empty()) state.readCdMsf = options.readCdMsf;
    if (const std::int32_t lba = probeLba(layout); lba >= 0 && state.readCdRefusal.empty()) {
        probeReadCd(device, lba, state, walk.earlierReads);
    }
    std::FILE* image = std::fopen(files.image.c_str(), "ab");
    std::FILE* sub = std::fopen(files.subchannel.c_str(), "ab");
    bool done = false;
    if (image == nullptr || sub == nullptr) {
        state.stopped = "cannot open the image files";
    } else {
        done = Walk(device, layout, walk, state).run(image, sub);
    }
    // On the disk before the state that counts their records is written.
    for (std::FILE* file : {image, sub}) {
        if (file == nullptr) continue;
        const bool synced = syncFile(file);
        if (!(std::fclose(file) == 0 && synced) && done) {
            done = false;
            state.stopped = "cannot write the image files";
        }
    }
    // A batch half written to a full disk is cut off, so that the files hold
    // exactly the records the state counts.
    std::filesystem::resize_file(files.image, static_cast<std::uintmax_t>(state.next) * RAW_SECTOR, error);
    std::filesystem::resize_file(files.subchannel, static_cast<std::uintmax_t>(state.next) * SUBCHANNEL, error);
    return done;
}

}  // namespace drivetwin
