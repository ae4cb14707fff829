// The command engine's pieces: sense values, the CDB and data area as the
// handlers see them, and one handler per command, grouped by family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disc/disc.h"
#include "drive_settings.h"
#include "drive_state.h"
#include "mmc/byte_order.h"
#include "mmc/sense.h"

namespace virtual_drive {

struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool infoValid = false;
    std::uint32_t info = 0;
    // The whole sense a drive file gives (fail, read_error), answered as it
    // is in place of the one made from the fields above; null: made.
    const std::vector<std::uint8_t>* given = nullptr;
    bool good() const { return key == 0 && asc == 0; }
};

using mmc::ILLEGAL_REQUEST;
using mmc::MEDIUM_ERROR;
using mmc::NOT_READY;

inline Sense withInfo(Sense s, std::int32_t lba) {
    s.infoValid = true;
    s.info = static_cast<std::uint32_t>(lba);
    return s;
}
constexpr Sense SENSE_GOOD{};
constexpr Sense INVALID_OPCODE{ILLEGAL_REQUEST, 0x20, 0x00, false, 0};
constexpr Sense INVALID_FIELD{ILLEGAL_REQUEST, 0x24, 0x00, false, 0};
constexpr Sense LBA_OUT_OF_RANGE{ILLEGAL_REQUEST, 0x21, 0x00, false, 0};
constexpr Sense ILLEGAL_MODE{ILLEGAL_REQUEST, 0x64, 0x00, false, 0};
constexpr Sense SAVING_NOT_SUPPORTED{ILLEGAL_REQUEST, 0x39, 0x00, false, 0};
constexpr Sense PARAMETER_LIST_LENGTH_ERROR{ILLEGAL_REQUEST, 0x1A, 0x00, false, 0};
constexpr Sense INVALID_FIELD_IN_PARAMETER_LIST{ILLEGAL_REQUEST, 0x26, 0x00, false, 0};
constexpr Sense UNRECOVERED_READ{MEDIUM_ERROR, 0x11, 0x00, false, 0};
constexpr Sense MEDIUM_NOT_PRESENT{NOT_READY, 0x3A, 0x00, false, 0};
constexpr Sense TRAY_OPEN{NOT_READY, 0x3A, 0x02, false, 0};
constexpr Sense MEDIUM_REMOVAL_PREVENTED{ILLEGAL_REQUEST, 0x53, 0x02, false, 0};
constexpr Sense COMMAND_SEQUENCE_ERROR{ILLEGAL_REQUEST, 0x2C, 0x00, false, 0};
constexpr Sense MEDIUM_CHANGED{mmc::UNIT_ATTENTION, 0x28, 0x00, false, 0};
constexpr Sense BECOMING_READY{NOT_READY, 0x04, 0x01, false, 0};

// The CDB as the drive got it: bytes past its length read as zero.
struct Cdb {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    std::uint8_t operator[](std::size_t i) const { return i < length ? bytes[i] : 0; }
    // The big-endian field at byte at.
    std::uint32_t be16(std::size_t at) const { return field<2>(at, mmc::be16); }
    std::uint32_t be24(std::size_t at) const { return field<3>(at, mmc::be24); }
    std::uint32_t be32(std::size_t at) const { return field<4>(at, mmc::be32); }

private:
    template <std::size_t N>
    std::uint32_t field(std::size_t at, std::uint32_t (*read)(const std::uint8_t*)) const {
        std::uint8_t b[N];
        for (std::size_t i = 0; i < N; ++i) {
            b[i] = (*this)[at + i];
        }
        return read(b);
    }
};

// The receive area: what the transport gave, cut to the command's
// allocation length.
class DataArea {
public:
    DataArea(std::uint8_t* data, std::uint32_t capacity) : data_(data), capacity_(capacity) {}
    void limit(std::uint32_t allocation) { capacity_ = allocation < capacity_ ? allocation : capacity_; }
    // Places a whole answer; what does not fit is cut off.
    void answer(const std::vector<std::uint8_t>& bytes);
    // Appends bytes; false when they did not all fit.
    bool append(const std::uint8_t* bytes, std::uint32_t count);
    std::uint32_t written() const { return written_; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint8_t* data() { return data_; }
    void setWritten(std::uint32_t count) { written_ = count; }

private:
    std::uint8_t* data_;
    std::uint32_t capacity_;
    std::uint32_t written_ = 0;
};

struct DriveContext {
    const DriveSettings& settings;
    const Disc* disc;  // null without a medium (none in the drive, or the tray open)
    DriveState& state;
    std::uint64_t nowMs = 0;             // the drive's clock (Request::clockMs)
    const std::uint8_t* sent = nullptr;  // the data out of the command, if any
    std::uint32_t sentLength = 0;
    std::uint32_t taken = 0;  // bytes of it the command took
};

// Moves the head to lba, the time of the seek added to the command's.
void moveHead(DriveContext& ctx, std::int32_t lba);

using Handler = Sense (*)(DriveContext&, const Cdb&, DataArea&);

// inquiry.cpp
Sense testUnitReady(DriveContext&, const Cdb&, DataArea&);
Sense inquiry(DriveContext&, const Cdb&, DataArea&);
// mode_commands.cpp
Sense modeSense6(DriveContext&, const Cdb&, DataArea&);
Sense modeSense10(DriveContext&, const Cdb&, DataArea&);
Sense modeSelect6(DriveContext&, const Cdb&, DataArea&);
Sense modeSelect10(DriveContext&, const Cdb&, DataArea&);
// drive_control.cpp
Sense setCdSpeed(DriveContext&, const Cdb&, DataArea&);
Sense rezeroUnit(DriveContext&, const Cdb&, DataArea&);
// track_information.cpp
Sense readTrackInformation(DriveContext&, const Cdb&, DataArea&);
// vital_product_data.cpp: the page of INQUIRY with EVPD set, or INVALID FIELD
Sense vitalProductData(const DriveSettings& settings, std::uint8_t code, std::vector<std::uint8_t>& data);
// configuration.cpp
Sense getConfiguration(DriveContext&, const Cdb&, DataArea&);
// media_events.cpp
Sense getEventStatusNotification(DriveContext&, const Cdb&, DataArea&);
// tray_commands.cpp
Sense startStopUnit(DriveContext&, const Cdb&, DataArea&);
Sense preventAllowMediumRemoval(DriveContext&, const Cdb&, DataArea&);
Sense mechanismStatus(DriveContext&, const Cdb&, DataArea&);
// The tray opens: what the disc was doing stops, and a host hears of its
// removal. closeTray: the disc on it (if any) is loaded.
void openTray(DriveState& state);
void closeTray(DriveState& state);
// Page 1Ah's timers bring an unused drive to idle or standby; an access to
// the medium (mediumAccess) makes it active again.
void usePower(DriveContext& ctx, bool mediumAccess);
// audio_play.cpp
Sense playAudio10(DriveContext&, const Cdb&, DataArea&);
Sense playAudio12(DriveContext&, const Cdb&, DataArea&);
Sense playAudioMsf(DriveContext&, const Cdb&, DataArea&);
Sense pauseResume(DriveContext&, const Cdb&, DataArea&);
Sense stopPlayScan(DriveContext&, const Cdb&, DataArea&);
// Brings the play up to the drive's clock: the position moves 75 sectors a
// second, and the play ends at its end or at a sector that cannot be read.
void advancePlay(DriveContext& ctx);
// A command that moves the head ends the play.
void endPlay(DriveState& state);
// read_commands.cpp
Sense readCapacity(DriveContext&, const Cdb&, DataArea&);
Sense read10(DriveContext&, const Cdb&, DataArea&);
Sense read12(DriveContext&, const Cdb&, DataArea&);
Sense readCd(DriveContext&, const Cdb&, DataArea&);
Sense readCdMsf(DriveContext&, const Cdb&, DataArea&);
Sense seek10(DriveContext&, const Cdb&, DataArea&);
// toc_commands.cpp
Sense readToc(DriveContext&, const Cdb&, DataArea&);
Sense readDiscInformation(DriveContext&, const Cdb&, DataArea&);
// subchannel_commands.cpp
Sense readSubchannel(DriveContext&, const Cdb&, DataArea&);

// The fixed-format sense data (response code 70h) of s, 18 bytes.
void fixedSense(const Sense& s, std::uint8_t* out);

}  // namespace virtual_drive
