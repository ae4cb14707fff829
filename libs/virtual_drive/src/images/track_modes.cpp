#include "track_modes.h"

#include <cstring>

#include "disc/sector.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t CUE = static_cast<std::uint8_t>(ModeNames::cueSheet);
constexpr std::uint8_t TOC = static_cast<std::uint8_t>(ModeNames::toc);

constexpr TrackModeName TRACK_MODES[] = {
    {"AUDIO", TrackMode::audio, RAW_SECTOR, CUE | TOC},
    {"CDG", TrackMode::audio, CDG_SECTOR, CUE},
    {"MODE1/2048", TrackMode::mode1, USER_DATA, CUE},
    {"MODE1/2352", TrackMode::mode1, RAW_SECTOR, CUE},
    {"MODE2/2336", TrackMode::mode2, 2336, CUE},
    {"MODE2/2352", TrackMode::mode2, RAW_SECTOR, CUE},
    {"CDI/2336", TrackMode::mode2, 2336, CUE},
    {"CDI/2352", TrackMode::mode2, RAW_SECTOR, CUE},
    {"MODE0", TrackMode::mode1, 2336, TOC},
    {"MODE1", TrackMode::mode1, USER_DATA, TOC},
    {"MODE1_RAW", TrackMode::mode1, RAW_SECTOR, TOC},
    {"MODE2", TrackMode::mode2, 2336, TOC},
    {"MODE2_FORM1", TrackMode::mode2, USER_DATA, TOC},
    {"MODE2_FORM2", TrackMode::mode2, 2324, TOC},
    {"MODE2_FORM_MIX", TrackMode::mode2, 2336, TOC},
    {"MODE2_RAW", TrackMode::mode2, RAW_SECTOR, TOC},
};

}  // namespace

const TrackModeName* trackModeNamed(const std::string& name, ModeNames format) {
    for (const TrackModeName& m : TRACK_MODES) {
        if ((m.formats & static_cast<std::uint8_t>(format)) != 0 && name == m.name) {
            return &m;
        }
    }
    return nullptr;
}

bool isCdiMode(const TrackModeName& m) { return std::strncmp(m.name, "CDI/", 4) == 0; }

bool keepsOwnZeros(const TrackModeName& m) {
    return (m.mode == TrackMode::mode1 && m.size == 2336) || (m.mode == TrackMode::mode2 && m.size == USER_DATA);
}

}  // namespace virtual_drive
