#include "read_timing.h"

#include <algorithm>
#include <cmath>

#include "mmc/msf.h"
#include "mmc/sector.h"

namespace virtual_drive {

namespace {

// A full stroke crosses the program area of a 74-minute disc.
constexpr double FULL_STROKE_SECTORS = 74 * mmc::FRAMES_PER_MINUTE;
constexpr double SECTOR_BYTES = mmc::RAW_SECTOR;

// SHORT + (FULL - SHORT) x sqrt(distance / full stroke), in microseconds.
std::uint64_t seekMicros(const TimingSettings& t, std::int64_t distance) {
    if (distance == 0) {
        return 0;
    }
    const double fraction =
        std::min(1.0, static_cast<double>(distance < 0 ? -distance : distance) / FULL_STROKE_SECTORS);
    const double ms = t.seekShortMs + (t.seekFullMs - t.seekShortMs) * std::sqrt(fraction);
    return static_cast<std::uint64_t>(ms * 1000.0 + 0.5);
}

// One sector at speed kB/s (1000 bytes): 2352 bytes / (speed x 1000) s.
double sectorMicros(std::uint16_t speed) { return SECTOR_BYTES * 1000.0 / speed; }

}  // namespace

std::uint64_t ReadTiming::seek(const TimingSettings& t, std::int32_t lba) {
    if (!t.timed) {
        return 0;
    }
    const std::uint64_t us = seekMicros(t, lba - next_);
    next_ = lba;
    return us;
}

std::uint64_t ReadTiming::read(const TimingSettings& t, std::int32_t first, std::int64_t count, std::uint16_t speed) {
    if (!t.timed || count <= 0) {
        return 0;
    }
    double us = 0;
    std::int64_t lba = first;
    const std::int64_t end = first + count;
    while (lba < end) {
        if (cached(lba)) {
            lba = std::min(end, cacheEnd_);
            continue;
        }
        // a run of sectors read off the disc, up to the next cached one
        std::int64_t runEnd = end;
        if (cacheFirst_ > lba && cacheFirst_ < runEnd) {
            runEnd = cacheFirst_;
        }
        us += static_cast<double>(seekMicros(t, lba - next_));
        us += static_cast<double>(runEnd - lba) * sectorMicros(speed);
        const std::int64_t keepFrom = lba == cacheEnd_ ? cacheFirst_ : lba;
        cacheEnd_ = runEnd;
        cacheFirst_ = std::max(keepFrom, runEnd - static_cast<std::int64_t>(t.cacheSectors));
        next_ = runEnd;
        lba = runEnd;
    }
    return static_cast<std::uint64_t>(us + 0.5);
}

}  // namespace virtual_drive
