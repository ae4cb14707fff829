// PLAY AUDIO(10)/(12)/MSF, PAUSE/RESUME and STOP PLAY/SCAN: an audio play
// that runs on the drive's clock, 75 sectors a second, with no sound. READ
// SUB-CHANNEL and MECHANISM STATUS report where it stands.
#include "commands.h"
#include "disc/address.h"

namespace virtual_drive {

namespace {

constexpr std::uint32_t CURRENT_LBA = 0xFFFFFFFF;  // PLAY AUDIO: from where the head stands
constexpr std::uint32_t CURRENT_MSF = 0xFFFFFF;
constexpr std::uint64_t SECTORS_A_SECOND = 75;

// Page 0Eh byte 2: IMMED (the command ends at once) and SOTC (the play stops
// at the end of its first track).
bool immediate(const DriveState& s) { return (s.pages.audioControl[2] & 0x04) != 0; }
bool stopOnTrackCrossing(const DriveState& s) { return (s.pages.audioControl[2] & 0x02) != 0; }

std::int32_t positionAt(const AudioPlay& p, std::uint64_t nowMs) {
    const std::uint64_t elapsed = nowMs > p.startedMs ? nowMs - p.startedMs : 0;
    const std::uint64_t moved = elapsed * SECTORS_A_SECOND / 1000;
    const std::uint64_t room = static_cast<std::uint64_t>(p.end - p.startLba);
    return p.startLba + static_cast<std::int32_t>(moved < room ? moved : room);
}

// The first sector of first..last that a read cannot give (unreadable, a
// read error), or last + 1: a binary search on the indexes' range test.
std::int32_t firstFaulty(const DriveSettings& s, std::int32_t first, std::int32_t last) {
    auto faulty = [&s, first](std::int32_t to) {
        return s.unreadable.touches(first, to) || s.readErrors.touches(first, to);
    };
    if (first > last || !faulty(last)) {
        return last + 1;
    }
    std::int32_t low = first;
    std::int32_t high = last;
    while (low < high) {
        const std::int32_t mid = low + (high - low) / 2;
        if (faulty(mid)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

// Plays first..end - 1: every sector an audio sector of the disc, else
// ILLEGAL MODE FOR THIS TRACK (a data track) or LBA OUT OF RANGE. A play of
// no sectors is no error and changes nothing.
Sense play(DriveContext& ctx, std::int32_t first, std::int64_t count) {
    if (count == 0) {
        return SENSE_GOOD;
    }
    const Disc& disc = *ctx.disc;
    const std::int64_t end = first + count;
    if (first < 0 || end > disc.leadOut()) {
        return LBA_OUT_OF_RANGE;
    }
    const Track* firstTrack = disc.trackAt(first);
    for (std::int64_t lba = first; lba < end;) {
        const Track* t = disc.trackAt(static_cast<std::int32_t>(lba));
        if (t == nullptr) {
            return LBA_OUT_OF_RANGE;  // between sessions
        }
        if (t->mode != TrackMode::audio) {
            return ILLEGAL_MODE;
        }
        lba = t->end;
    }
    AudioPlay& p = ctx.state.mechanism.play;
    p.status = AudioStatus::playing;
    p.startLba = first;
    p.end = static_cast<std::int32_t>(end);
    if (stopOnTrackCrossing(ctx.state) && firstTrack->end < p.end) {
        p.end = firstTrack->end;
    }
    p.startedMs = ctx.nowMs;
    ctx.state.head = first;
    if (!immediate(ctx.state)) {
        // The command ends with the play: its time is the play's.
        const auto sectors = static_cast<std::uint64_t>(p.end - first);
        ctx.state.busyMicros += sectors * 1000000 / SECTORS_A_SECOND;
    }
    return SENSE_GOOD;
}

bool validMsf(const Cdb& cdb, std::size_t at) { return cdb[at + 1] < 60 && cdb[at + 2] < mmc::FRAMES_PER_SECOND; }

std::int32_t startOf(const DriveContext& ctx, std::uint32_t lba) {
    return lba == CURRENT_LBA ? ctx.state.head : static_cast<std::int32_t>(lba);
}

}  // namespace

void advancePlay(DriveContext& ctx) {
    AudioPlay& p = ctx.state.mechanism.play;
    if (p.status != AudioStatus::playing) {
        return;
    }
    const std::int32_t now = positionAt(p, ctx.nowMs);
    const std::int32_t stop = firstFaulty(ctx.settings, ctx.state.head, now == p.end ? now - 1 : now);
    if (stop <= now && stop < p.end) {
        ctx.state.head = stop;
        p.status = AudioStatus::error;
        return;
    }
    if (now >= p.end) {
        ctx.state.head = p.end - 1;  // the last sector played
        p.status = AudioStatus::completed;
        return;
    }
    ctx.state.head = now;
}

void endPlay(DriveState& state) {
    AudioStatus& status = state.mechanism.play.status;
    if (status == AudioStatus::playing || status == AudioStatus::paused) {
        status = AudioStatus::none;
    }
}

// Bytes 2-5 the starting LBA (FFFFFFFFh: the current position), bytes 7-8
// the number of sectors.
Sense playAudio10(DriveContext& ctx, const Cdb& cdb, DataArea&) {
    return play(ctx, startOf(ctx, cdb.be32(2)), cdb.be16(7));
}

// Bytes 2-5 the starting LBA, bytes 6-9 the number of sectors.
Sense playAudio12(DriveContext& ctx, const Cdb& cdb, DataArea&) {
    return play(ctx, startOf(ctx, cdb.be32(2)), cdb.be32(6));
}

// Bytes 3-5 the starting minute, second and frame (FFFFFFh: the current
// position), bytes 6-8 the ending one, which is not played; an end before
// the start is refused.
Sense playAudioMsf(DriveContext& ctx, const Cdb& cdb, DataArea&) {
    const bool current = cdb.be24(3) == CURRENT_MSF;
    if ((!current && !validMsf(cdb, 3)) || !validMsf(cdb, 6)) {
        return INVALID_FIELD;
    }
    const std::int32_t first = current ? ctx.state.head : mmc::lbaOfMsf(cdb[3], cdb[4], cdb[5]);
    const std::int32_t end = mmc::lbaOfMsf(cdb[6], cdb[7], cdb[8]);
    if (end < first) {
        return INVALID_FIELD;
    }
    return play(ctx, first, end - first);
}

// Byte 8 bit 0: resume (1) or pause (0) the play; without one, COMMAND
// SEQUENCE ERROR.
Sense pauseResume(DriveContext& ctx, const Cdb& cdb, DataArea&) {
    advancePlay(ctx);
    AudioPlay& p = ctx.state.mechanism.play;
    if (p.status != AudioStatus::playing && p.status != AudioStatus::paused) {
        return COMMAND_SEQUENCE_ERROR;
    }
    const bool resume = (cdb[8] & 0x01) != 0;
    if (resume && p.status == AudioStatus::paused) {
        p.status = AudioStatus::playing;
        p.startLba = ctx.state.head;
        p.startedMs = ctx.nowMs;
    } else if (!resume) {
        p.status = AudioStatus::paused;
    }
    return SENSE_GOOD;
}

Sense stopPlayScan(DriveContext& ctx, const Cdb&, DataArea&) {
    advancePlay(ctx);
    endPlay(ctx.state);
    return SENSE_GOOD;
}

}  // namespace virtual_drive
