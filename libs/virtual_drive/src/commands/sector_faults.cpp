#include "sector_faults.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "disc/sector.h"

namespace virtual_drive {

namespace {

constexpr std::int64_t BYTES_PER_SAMPLE = 4;  // 16-bit stereo
constexpr std::uint32_t UNSTABLE_BYTES = 16;

// The bytes of an audio sector at lba, or silence where the disc has no audio.
bool audioOrSilence(const Disc& disc, std::int64_t lba, std::uint8_t* out) {
    const Track* track = lba >= INT32_MIN && lba <= INT32_MAX ? disc.trackAt(static_cast<std::int32_t>(lba)) : nullptr;
    if (track == nullptr || track->mode != TrackMode::audio) {
        std::memset(out, 0, RAW_SECTOR);
        return true;
    }
    SectorKind kind = SectorKind::audio;
    return readMainChannel(disc, static_cast<std::int32_t>(lba), out, kind, false);
}

// Error correction's second layer (L-EC) restores the bytes of a Mode 1 or
// Form 1 sector that CIRC leaves flagged.
bool correctedByLec(SectorKind kind) { return kind == SectorKind::mode1 || kind == SectorKind::mode2Form1; }

void damageC2(std::int32_t lba, bool corrected, std::uint8_t* raw, std::uint8_t* pointers) {
    for (std::uint32_t k = static_cast<std::uint32_t>(lba) % 8; k < RAW_SECTOR; k += 8) {
        if (!corrected) {
            raw[k] = static_cast<std::uint8_t>(~raw[k]);
        }
        pointers[k / 8] = static_cast<std::uint8_t>(pointers[k / 8] | 0x80u >> (k % 8));
    }
}

// Bad read n (from 1) of an unstable sector leaves 16 bytes that CIRC
// cannot correct, at places and by values that differ from one read to the
// next: flagged in the pointers, and changed unless L-EC restores them.
void damageUnstable(unsigned n, bool corrected, std::uint8_t* raw, std::uint8_t* pointers) {
    for (std::uint32_t j = 0; j < UNSTABLE_BYTES; ++j) {
        const std::uint32_t at = (n * 389u + j * 147u) % RAW_SECTOR;
        if (!corrected) {
            raw[at] = static_cast<std::uint8_t>(raw[at] ^ (0x40u + n % 0xBFu));
        }
        pointers[at / 8] = static_cast<std::uint8_t>(pointers[at / 8] | 0x80u >> (at % 8));
    }
}

std::uint8_t orOf(const std::uint8_t* first, const std::uint8_t* last) {
    return std::accumulate(first, last, std::uint8_t{0},
                           [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a | b); });
}

}  // namespace

bool shiftAudio(const Disc& disc, std::int32_t offset, std::int32_t lba, std::uint8_t* raw) {
    const std::int64_t start = static_cast<std::int64_t>(lba) * RAW_SECTOR - offset * BYTES_PER_SAMPLE;
    std::int64_t first = start / RAW_SECTOR;
    if (start % RAW_SECTOR < 0) {
        --first;
    }
    const auto skip = static_cast<std::uint32_t>(start - first * RAW_SECTOR);
    std::array<std::uint8_t, RAW_SECTOR> piece;
    if (!audioOrSilence(disc, first, piece.data())) {
        return false;
    }
    std::memcpy(raw, piece.data() + skip, RAW_SECTOR - skip);
    if (skip == 0) {
        return true;
    }
    if (!audioOrSilence(disc, first + 1, piece.data())) {
        return false;
    }
    std::memcpy(raw + RAW_SECTOR - skip, piece.data(), skip);
    return true;
}

void applySectorFaults(const DriveSettings& settings, DriveState& state, std::int32_t lba, SectorKind kind,
                       std::uint8_t* raw, C2Field& c2) {
    bool blockGiven = false;
    if (const C2Bits* bits = settings.c2BitsAt(lba)) {
        c2 = bits->field;
        blockGiven = bits->blockGiven;
    } else if (settings.isC2Error(lba)) {
        damageC2(lba, correctedByLec(kind), raw, c2.data() + 2);
    }
    C2Field bad{};
    if (const Unstable* u = settings.unstableAt(lba)) {
        const unsigned n = ++state.readsOf[lba];
        if (u->goodAfter == 0 || n <= u->goodAfter) {
            damageUnstable(n, correctedByLec(kind), raw, bad.data() + 2);
        }
    }
    for (std::size_t k = 2; k < c2.size(); ++k) {
        c2[k] = static_cast<std::uint8_t>(c2[k] | bad[k]);
    }
    c2[0] = blockGiven ? static_cast<std::uint8_t>(c2[0] | orOf(bad.data() + 2, bad.data() + bad.size()))
                       : orOf(c2.data() + 2, c2.data() + c2.size());
}

std::int32_t subchannelSource(const DriveSettings& settings, const Disc& disc, std::int32_t lba) {
    const Desync* d = settings.desyncAt(lba);
    if (d == nullptr) {
        return lba;
    }
    const std::int64_t source = static_cast<std::int64_t>(lba) + d->shift;
    return source >= -150 && source < disc.leadOut() ? static_cast<std::int32_t>(source) : lba;
}

}  // namespace virtual_drive
