// The raw read of every sector, in batches of READ CD; a batch that fails is
// read again sector by sector, so that each failure is recorded at its LBA.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "drivetwin/capture.h"
#include "drivetwin/exchange.h"
#include "mmc/byte_order.h"
#include "mmc/msf.h"
#include "mmc/sense.h"
#include "platform/clock.h"

namespace drivetwin {
namespace {

constexpr std::size_t RECORD = RAW_SECTOR + SUBCHANNEL;
using mmc::USER_DATA;

// READ CD of count sectors from lba: sync, headers, user data, EDC/ECC (F8h),
// and raw P-W sub-channel when asked for.
std::vector<std::uint8_t> readCdCommand(std::int32_t lba, int count, bool subchannel) {
    std::vector<std::uint8_t> cdb = {
        0xBE, 0x00, 0, 0, 0, 0, 0, 0, 0, 0xF8, static_cast<std::uint8_t>(subchannel ? 0x01 : 0x00), 0x00};
    mmc::putBe32(&cdb[2], static_cast<std::uint32_t>(lba));
    mmc::putBe24(&cdb[6], static_cast<std::uint32_t>(count));
    return cdb;
}

// The sectors into their records (2352 bytes and 96 of sub-channel, zeros
// when the drive gives none).
int readSectors(DeviceSpec device, std::int32_t lba, int count, bool subchannel, std::uint8_t* area,
                std::vector<std::uint8_t>& sense) {
    const std::size_t stride = subchannel ? RECORD : RAW_SECTOR;
    const std::vector<std::uint8_t> cdb = readCdCommand(lba, count, subchannel);
    std::vector<std::uint8_t> data(stride * static_cast<std::size_t>(count), 0);
    std::uint8_t senseBuffer[SENSE_BUFFER_SIZE] = {};
    const int status = scsiExec(device, cdb.data(), CDB_SIZE, senseBuffer, data.data(),
                                static_cast<std::uint32_t>(data.size()), DIR_IN);
    sense = status == 1 ? std::vector<std::uint8_t>{} : senseOf(senseBuffer);
    std::memset(area, 0, RECORD * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::memcpy(area + RECORD * static_cast<std::size_t>(i), data.data() + stride * static_cast<std::size_t>(i),
                    stride);
    }
    return status;
}

// Whether the drive gives the sub-channel that READ CD asks for, from two
// data sectors read with it: the second one's sync pattern lies 2448 bytes
// in, or 2352 where the drive left the sub-channel out. (The transport may
// not say how much came, and a driver may fill the rest of the area.)
bool givesSubchannel(DeviceSpec device, std::int32_t lba) {
    static constexpr std::uint8_t SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::vector<std::uint8_t> area(2 * RECORD, 0);
    const std::vector<std::uint8_t> cdb = readCdCommand(lba, 2, true);
    if (scsiExec(device, cdb.data(), CDB_SIZE, nullptr, area.data(), static_cast<std::uint32_t>(area.size()), DIR_IN) !=
        1) {
        return true;
    }
    const auto syncAt = [&](std::size_t at) {
        return std::equal(std::begin(SYNC), std::end(SYNC), area.begin() + static_cast<std::ptrdiff_t>(at));
    };
    return !(syncAt(0) && syncAt(RAW_SECTOR) && !syncAt(RECORD));
}

// The start of the first data track with two sectors in the image, where
// the sub-channel probe reads; none on a disc without one.
std::int32_t probeLba(const DiscLayout& layout) {
    for (const TocEntry& t : layout.entries) {
        const std::int32_t lba = mmc::lbaOfMsf(t[PMIN], t[PSEC], t[PFRAME]);
        if (t[POINT] >= 1 && t[POINT] <= 99 && (t[ADR_CONTROL] & 0x04) != 0 && layout.sectorsLeftInSession(lba) >= 2) {
            return lba;
        }
    }
    return -1;
}

// READ(10) of count user data sectors from lba, each laid in its record as a
// Mode 1 sector: sync, header (BCD address, mode 1), the user data, and
// zeros where the drive gave no EDC/ECC and no sub-channel.
int readUserData(DeviceSpec device, std::int32_t lba, int count, std::uint8_t* area, std::vector<std::uint8_t>& sense) {
    std::uint8_t cdb[CDB_SIZE] = {0x28};
    mmc::putBe32(cdb + 2, static_cast<std::uint32_t>(lba));
    mmc::putBe16(cdb + 7, static_cast<std::uint32_t>(count));
    std::vector<std::uint8_t> data(USER_DATA * static_cast<std::size_t>(count), 0);
    std::uint8_t senseBuffer[SENSE_BUFFER_SIZE] = {};
    std::memset(area, 0, RECORD * static_cast<std::size_t>(count));
    const int status = scsiExec(device, cdb, CDB_SIZE, senseBuffer, data.data(), static_cast<std::uint32_t>(data.size()), DIR_IN);
    sense = status == 1 ? std::vector<std::uint8_t>{} : senseOf(senseBuffer);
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
        : device_(device), layout_(layout), options_(options), state_(state), area_(RECORD * BATCH) {}

    bool run(std::FILE* image, std::FILE* sub);

private:
    bool readBatch(std::int32_t lba, int count);
    int read(std::int32_t lba, int count, std::uint8_t* area, std::vector<std::uint8_t>& sense) const;
    bool readOne(std::int32_t lba, std::uint8_t* record);
    bool append(std::FILE* image, std::FILE* sub, int count);
    void showProgress(bool last);

    DeviceSpec device_;
    const DiscLayout& layout_;
    const WalkOptions& options_;
    CaptureState& state_;
    std::vector<std::uint8_t> area_;
    std::uint64_t startMs_ = platform::nowMs();
    std::int64_t startRecord_ = 0;
    int shownPercent_ = -1;
};

int Walk::read(std::int32_t lba, int count, std::uint8_t* area, std::vector<std::uint8_t>& sense) const {
    return state_.readCdRefusal.empty() ? readSectors(device_, lba, count, !state_.noSubchannel, area, sense)
                                        : readUserData(device_, lba, count, area, sense);
}

bool Walk::readOne(std::int32_t lba, std::uint8_t* record) {
    SectorFailure f{lba, 0, {}};
    for (int attempt = 0; attempt <= options_.retries; ++attempt) {
        f.status = read(lba, 1, record, f.sense);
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

bool Walk::readBatch(std::int32_t lba, int count) {
    std::vector<std::uint8_t> sense;
    if (read(lba, count, area_.data(), sense) == 1) return true;
    if (state_.readCdRefusal.empty() && refusesCommand(sense)) {
        state_.readCdRefusal = sense;
        if (read(lba, count, area_.data(), sense) == 1) return true;
    }
    for (int i = 0; i < count; ++i) {
        if (!readOne(lba + i, area_.data() + RECORD * static_cast<std::size_t>(i))) return false;
    }
    return true;
}

bool Walk::append(std::FILE* image, std::FILE* sub, int count) {
    std::uint8_t packed[SUBCHANNEL];
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* record = area_.data() + RECORD * static_cast<std::size_t>(i);
        deinterleave(record + RAW_SECTOR, packed);
        if (std::fwrite(record, 1, RAW_SECTOR, image) != RAW_SECTOR || std::fwrite(packed, 1, SUBCHANNEL, sub) != SUBCHANNEL) {
            return false;
        }
    }
    return std::fflush(image) == 0 && std::fflush(sub) == 0;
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
        if (options_.checkpoint != nullptr && !last) options_.checkpoint(state_, options_.context);
    }
    if (options_.progress != nullptr) {
        if (last) std::fputs("\n", options_.progress);
        std::fflush(options_.progress);
    }
}

bool Walk::run(std::FILE* image, std::FILE* sub) {
    startRecord_ = state_.next;
    const std::int64_t total = layout_.sectorCount();
    while (state_.next < total && state_.stopped.empty()) {
        if (interrupted()) {
            state_.stopped = "interrupted";
            break;
        }
        const std::int32_t lba = layout_.lbaOfRecord(state_.next);
        // A batch never crosses the end of a session.
        const int count = static_cast<int>(std::min<std::int64_t>(BATCH, layout_.sectorsLeftInSession(lba)));
        const std::size_t failuresBefore = state_.failures.size();
        if (!readBatch(lba, count)) {
            state_.failures.resize(failuresBefore);  // the batch is read again on resume
            break;
        }
        if (!append(image, sub, count)) {
            state_.failures.resize(failuresBefore);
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
    if (const std::int32_t lba = probeLba(layout); lba >= 0 && state.readCdRefusal.empty()) {
        state.noSubchannel = !givesSubchannel(device, lba);
    }
    std::FILE* image = std::fopen(files.image.c_str(), "ab");
    std::FILE* sub = std::fopen(files.subchannel.c_str(), "ab");
    bool done = false;
    if (image == nullptr || sub == nullptr) {
        state.stopped = "cannot open the image files";
    } else {
        done = Walk(device, layout, options, state).run(image, sub);
    }
    if (image != nullptr) std::fclose(image);
    if (sub != nullptr) std::fclose(sub);
    // A batch half written to a full disk is cut off, so that the files hold
    // exactly the records the state counts.
    std::filesystem::resize_file(files.image, static_cast<std::uintmax_t>(state.next) * RAW_SECTOR, error);
    std::filesystem::resize_file(files.subchannel, static_cast<std::uintmax_t>(state.next) * SUBCHANNEL, error);
    return done;
}

}  // namespace drivetwin
