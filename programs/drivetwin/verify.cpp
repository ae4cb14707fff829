#include "drivetwin/verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "mmc/byte_order.h"
#include "mmc/sector.h"
#include "virtual_drive/virtual_drive.h"

namespace drivetwin {
namespace {

using mmc::USER_DATA;
constexpr std::size_t RECORD = RAW_SECTOR + SUBCHANNEL;
// The sectors asked of the twin at once where none of them failed or is unstable.
constexpr int VERIFY_BATCH = 64;
// The buffer of each image file read back.
constexpr std::size_t FILE_BUFFER = 1 << 20;

std::string hexCdb(const std::vector<std::uint8_t>& cdb) { return hexText(cdb.data(), cdb.size(), true); }

std::string senseText(const std::uint8_t* sense) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", sense[2] & 0x0F, sense[12], sense[13]);
    return text;
}

constexpr const char* HOST_ERROR_TEXT = "a host adapter error without status or sense";

// What the drive answered, as the differences name it.
std::string driveText(int status, const std::vector<std::uint8_t>& sense, bool hostError) {
    if (hostError) return HOST_ERROR_TEXT;
    if (status == 1) return "GOOD";
    if (status == SHORT_ANSWER) return "GOOD with a short answer";
    return sense.size() >= 14 ? senseText(sense.data()) : "status " + std::to_string(status) + " without sense";
}

std::string twinText(const mmc::Reply& r) {
    if (r.hostError) return HOST_ERROR_TEXT;
    return r.status == mmc::STATUS_GOOD ? "GOOD" : r.senseLength >= 14 ? senseText(r.sense.data()) : "no sense";
}

// Whether the twin's reply is the drive's status and, for a refusal, its
// sense key, ASC and ASCQ; or a host adapter error where the drive's was.
bool sameOutcome(int status, const std::vector<std::uint8_t>& sense, bool hostError, const mmc::Reply& r) {
    if (hostError || r.hostError) return hostError && r.hostError;
    if (status == 1 || r.status == mmc::STATUS_GOOD) return status == 1 && r.status == mmc::STATUS_GOOD;
    return sense.size() >= 14 && r.senseLength >= 14 && (sense[2] & 0x0F) == (r.sense[2] & 0x0F) &&
           sense[12] == r.sense[12] && sense[13] == r.sense[13];
}

// A refusal's whole sense (response code, information field, sense-key
// specific bytes, length) where the twin's differs from the drive's; empty
// where they agree.
std::string senseDifference(const std::vector<std::uint8_t>& sense, const mmc::Reply& r) {
    if (sameSense(sense, r.sense.data(), r.senseLength)) return {};
    return "the twin's sense is " + hexText(r.sense.data(), r.senseLength, true) + ", the drive's " +
           hexText(sense.data(), sense.size(), true);
}

class Verifier {
public:
    Verifier(mmc::Drive& twin, const DiscLayout& layout, const CaptureState& state, TwinCheck& check)
        : twin_(twin), layout_(layout), state_(state), check_(check) {
        for (const SectorFailure& f : state.failures)
            failures_[f.lba] = &f;
        for (const SectorMark& m : state.marks) {
            marks_[m.lba] |= m.kind == SectorMark::Kind::c2 ? C2 : UNSTABLE;
            if (m.kind == SectorMark::Kind::c2) pointers_[m.lba] = &m.pointers;
        }
    }

    void command(const Exchange& e);
    bool sectors(std::FILE* image, std::FILE* sub);

private:
    enum : unsigned { C2 = 1, UNSTABLE = 2 };
    mmc::Reply ask(const std::vector<std::uint8_t>& cdb, std::uint8_t* data, std::size_t length);
    void differ(const std::string& line);
    void sectorDiffers(std::int32_t lba, const std::string& what) {
        differ("LBA " + std::to_string(lba) + ": " + what);
    }
    bool plain(std::int32_t lba, int count) const;
    void batch(std::int32_t lba, int count, const std::uint8_t* records);
    void oneSector(std::int32_t lba, const std::uint8_t* record);
    void compareSector(std::int32_t lba, const std::uint8_t* answer, const std::uint8_t* record);

    mmc::Drive& twin_;
    const DiscLayout& layout_;
    const CaptureState& state_;
    TwinCheck& check_;
    std::map<std::int32_t, const SectorFailure*> failures_;
    std::map<std::int32_t, unsigned> marks_;
    std::map<std::int32_t, const std::vector<std::uint8_t>*> pointers_;  // of the sectors with C2 errors
    std::vector<std::uint8_t> area_;
};

mmc::Reply Verifier::ask(const std::vector<std::uint8_t>& cdb, std::uint8_t* data, std::size_t length) {
    // Sent as the transport sends it: 12 bytes, zero past the command's own.
    std::uint8_t bytes[CDB_MAX] = {};
    std::copy(cdb.begin(), cdb.end(), bytes);
    mmc::Request request;
    request.cdb = bytes;
    request.cdbLength = std::max<std::size_t>(CDB_SIZE, cdb.size());
    request.data = length == 0 ? nullptr : data;
    request.dataLength = static_cast<std::uint32_t>(length);
    request.direction = length == 0 ? mmc::Direction::none : mmc::Direction::in;
    request.origin = "twin";
    return twin_.execute(request);
}

void Verifier::differ(const std::string& line) {
    if (check_.differences++ < SHOWN_DIFFERENCES) check_.shown.push_back(line);
}

void Verifier::command(const Exchange& e) {
    area_.assign(allocationOf(e), 0);
    const mmc::Reply r = ask(e.cdb, area_.data(), area_.size());
    // A position is the head's, which the twin reports for itself.
    if (e.replay == Exchange::Replay::position && e.good()) return;
    const std::string where = "CDB " + hexCdb(e.cdb) + ": ";
    if (!sameOutcome(e.status, e.sense, e.hostError(), r)) {
        differ(where + "the drive answered " + driveText(e.status, e.sense, e.hostError()) + ", the twin " +
               twinText(r));
        return;
    }
    if (e.hostError()) return;
    if (!e.good()) {
        if (const std::string what = senseDifference(e.sense, r); !what.empty()) differ(where + what);
        return;
    }
    const std::size_t length = answerLength(e.cdb, area_.data(), std::min<std::size_t>(r.transferred, area_.size()));
    if (length != e.data.size()) {
        differ(where + "the drive answered " + std::to_string(e.data.size()) + " bytes, the twin " +
               std::to_string(length));
    } else if (!std::equal(e.data.begin(), e.data.end(), area_.begin())) {
        differ(where + "the twin answers other bytes");
    }
}

// No sector of the range failed or reads otherwise from read to read.
bool Verifier::plain(std::int32_t lba, int count) const {
    const auto failure = failures_.lower_bound(lba);
    if (failure != failures_.end() && failure->first < lba + count) return false;
    for (auto mark = marks_.lower_bound(lba); mark != marks_.end() && mark->first < lba + count; ++mark) {
        if ((mark->second & UNSTABLE) != 0) return false;
    }
    return true;
}

// The twin's answer for one sector (its READ CD fields as the capture read
// them) against the record of what the drive gave.
void Verifier::compareSector(std::int32_t lba, const std::uint8_t* answer, const std::uint8_t* record) {
    const ReadCdFields fields = state_.fields();
    if (!std::equal(record, record + RAW_SECTOR, answer)) sectorDiffers(lba, "the twin gives other main channel bytes");
    if (fields.c2 == 1) {
        static const std::vector<std::uint8_t> NONE(C2_POINTERS, 0);
        const auto given = pointers_.find(lba);
        const std::vector<std::uint8_t>& expected = given == pointers_.end() ? NONE : *given->second;
        if (!std::equal(expected.begin(), expected.end(), answer + RAW_SECTOR)) {
            sectorDiffers(lba, given == pointers_.end() ? "the twin flags C2 errors, the drive none"
                                                        : "the twin gives other C2 pointers than the drive");
        }
    }
    if (fields.subchannel) {
        std::uint8_t packed[SUBCHANNEL];
        deinterleave(answer + RAW_SECTOR + fields.c2Bytes(), packed);
        if (!std::equal(packed, packed + SUBCHANNEL, record + RAW_SECTOR)) {
            sectorDiffers(lba, "the twin gives other sub-channel bytes");
        }
    }
}

// Sectors read by READ(10) (a drive without READ CD): their user data.
void Verifier::batch(std::int32_t lba, int count, const std::uint8_t* records) {
    const auto n = static_cast<std::size_t>(count);
    if (state_.userDataOnly()) {
        std::vector<std::uint8_t> cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        mmc::putBe32(&cdb[2], static_cast<std::uint32_t>(lba));
        mmc::putBe16(&cdb[7], static_cast<std::uint32_t>(count));
        area_.assign(USER_DATA * n, 0);
        const mmc::Reply r = ask(cdb, area_.data(), area_.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t at = lba + static_cast<std::int32_t>(i);
            if (r.status != mmc::STATUS_GOOD || r.hostError) {
                sectorDiffers(at, "the drive answered GOOD, the twin " + twinText(r));
            } else if (!std::equal(area_.begin() + static_cast<std::ptrdiff_t>(USER_DATA * i),
                                   area_.begin() + static_cast<std::ptrdiff_t>(USER_DATA * (i + 1)),
                                   records + RECORD * i + 16)) {
                sectorDiffers(at, "the twin gives other user data");
            }
        }
        return;
    }
    const ReadCdFields fields = state_.fields();
    area_.assign(fields.stride() * n, 0);
    const mmc::Reply r = ask(readCdCommand(lba, count, fields), area_.data(), area_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t at = lba + static_cast<std::int32_t>(i);
        if (r.status != mmc::STATUS_GOOD || r.hostError) {
            sectorDiffers(at, "the drive answered GOOD, the twin " + twinText(r));
        } else {
            compareSector(at, area_.data() + fields.stride() * i, records + RECORD * i);
        }
    }
}

// A sector that failed answers the drive's sense; an unstable one reads GOOD
// (its bytes change from read to read, on the twin as on the drive).
void Verifier::oneSector(std::int32_t lba, const std::uint8_t* record) {
    const auto failure = failures_.find(lba);
    const auto mark = marks_.find(lba);
    if (failure == failures_.end() && (mark == marks_.end() || (mark->second & UNSTABLE) == 0)) {
        batch(lba, 1, record);
        return;
    }
    const ReadCdFields fields = state_.fields();
    std::vector<std::uint8_t> cdb = readCdCommand(lba, 1, fields);
    std::size_t length = fields.stride();
    if (state_.userDataOnly()) {
        cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        mmc::putBe32(&cdb[2], static_cast<std::uint32_t>(lba));
        length = USER_DATA;
    }
    area_.assign(length, 0);
    const mmc::Reply r = ask(cdb, area_.data(), area_.size());
    const int status = failure == failures_.end() ? 1 : failure->second->status;
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t>& sense = failure == failures_.end() ? none : failure->second->sense;
    if (!sameOutcome(status, sense, false, r)) {
        sectorDiffers(lba, "the drive answered " + driveText(status, sense, false) + ", the twin " + twinText(r));
    } else if (status != 1) {
        if (const std::string what = senseDifference(sense, r); !what.empty()) sectorDiffers(lba, what);
    }
}

bool Verifier::sectors(std::FILE* image, std::FILE* sub) {
    std::vector<std::uint8_t> records(RECORD * VERIFY_BATCH);
    for (std::int64_t n = 0; n < state_.next;) {
        const std::int32_t lba = layout_.lbaOfRecord(n);
        const int count = static_cast<int>(
            std::min<std::int64_t>({VERIFY_BATCH, layout_.sectorsLeftInSession(lba), state_.next - n}));
        for (int i = 0; i < count; ++i) {
            std::uint8_t* record = records.data() + RECORD * static_cast<std::size_t>(i);
            if (std::fread(record, 1, RAW_SECTOR, image) != RAW_SECTOR ||
                std::fread(record + RAW_SECTOR, 1, SUBCHANNEL, sub) != SUBCHANNEL) {
                return false;
            }
        }
        if (plain(lba, count)) {
            batch(lba, count, records.data());
        } else {
            for (int i = 0; i < count; ++i)
                oneSector(lba + i, records.data() + RECORD * static_cast<std::size_t>(i));
        }
        n += count;
    }
    return true;
}

}  // namespace

TwinCheck verifyTwin(const std::string& driveFile, const std::vector<Exchange>& answers, const DiscLayout& layout,
                     const CaptureState& state, const CaptureFiles& files) {
    TwinCheck check;
    std::shared_ptr<mmc::Drive> twin = virtual_drive::openDrive(driveFile, check.openError);
    if (twin == nullptr) {
        if (check.openError.empty()) check.openError = driveFile + ": the virtual drive does not open it";
        return check;
    }
    Verifier verifier(*twin, layout, state, check);
    for (const Exchange& e : answers)
        verifier.command(e);
    std::FILE* image = std::fopen(files.image.c_str(), "rb");
    std::FILE* sub = std::fopen(files.subchannel.c_str(), "rb");
    // Read in large blocks: a record at a time through the usual small
    // buffer was a system call every two sectors.
    std::vector<char> imageBuffer(FILE_BUFFER);
    std::vector<char> subBuffer(FILE_BUFFER);
    if (image != nullptr) std::setvbuf(image, imageBuffer.data(), _IOFBF, imageBuffer.size());
    if (sub != nullptr) std::setvbuf(sub, subBuffer.data(), _IOFBF, subBuffer.size());
    if (image == nullptr || sub == nullptr || !verifier.sectors(image, sub)) {
        check.openError = files.image + ": the image files hold fewer sectors than the capture read";
    }
    if (image != nullptr) std::fclose(image);
    if (sub != nullptr) std::fclose(sub);
    return check;
}

}  // namespace drivetwin
