// The time a timed drive takes: a seek that grows with the distance the head
// travels, the time to read each sector at the current speed, and a cache
// of the sectors read last, which answer at once. A drive without the timing
// model (no seek in its drive file) answers every read at once.
#pragma once

#include <cstdint>

#include "drive_settings.h"

namespace virtual_drive {

class ReadTiming {
public:
    // Microseconds to move the head to lba (nothing without the model).
    std::uint64_t seek(const TimingSettings& t, std::int32_t lba);
    // Microseconds to deliver sectors first to first + count - 1 at speed
    // kB/s: sectors in the cache cost nothing; the rest are read off the
    // disc, after a seek where they do not follow the head. The cache then
    // holds the last sectors read.
    std::uint64_t read(const TimingSettings& t, std::int32_t first, std::int64_t count, std::uint16_t speed);

private:
    bool cached(std::int64_t lba) const { return lba >= cacheFirst_ && lba < cacheEnd_; }

    std::int64_t next_ = 0;  // the sector under the head
    std::int64_t cacheFirst_ = 0;
    std::int64_t cacheEnd_ = 0;  // the cache holds cacheFirst_ to cacheEnd_ - 1
};

}  // namespace virtual_drive
