// What the drive's mechanism holds between commands: the tray and its lock,
// the events a host has yet to poll, the power condition and the audio play
// that runs on the drive's clock. A host changes it with START STOP UNIT,
// PREVENT ALLOW MEDIUM REMOVAL and the play commands; a person with the eject
// button and a new disc (loadDisc, pressEject).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace virtual_drive {

struct Tray {
    bool open = false;
    bool hasDisc = false;     // a disc lies in the drive (on the tray while it is open)
    bool prevent = false;     // PREVENT ALLOW MEDIUM REMOVAL, prevent bit
    bool persistent = false;  // its persistent prevent bit
    bool locked() const { return prevent || persistent; }
    bool mediumPresent() const { return hasDisc && !open; }
};

// Media class events of GET EVENT STATUS NOTIFICATION (their event codes).
enum class MediaEvent : std::uint8_t { ejectRequest = 1, newMedia = 2, mediaRemoval = 3 };

// Power class: power status codes.
enum class PowerStatus : std::uint8_t { active = 1, idle = 2, standby = 3 };

// Audio status of READ SUB-CHANNEL's header.
enum class AudioStatus : std::uint8_t { playing = 0x11, paused = 0x12, completed = 0x13, error = 0x14, none = 0x15 };

// The events a host has not polled yet, oldest first; a host that never
// polls loses the oldest beyond a few.
struct Events {
    static constexpr std::size_t MOST_MEDIA_EVENTS = 8;
    std::deque<MediaEvent> media;
    bool powerChanged = false;
    bool unitAttention = false;  // NOT READY TO READY CHANGE, once after a new disc

    void post(MediaEvent e) {
        if (media.size() == MOST_MEDIA_EVENTS) {
            media.pop_front();
        }
        media.push_back(e);
    }
};

struct Power {
    PowerStatus status = PowerStatus::active;
    std::uint64_t lastAccessMs = 0;  // the drive's clock at the last medium access
};

// An audio play: from position to end (exclusive), at 75 sectors a second
// from startedMs on the drive's clock while playing.
struct AudioPlay {
    AudioStatus status = AudioStatus::none;
    std::int32_t startLba = 0;  // where the play stood at startedMs
    std::int32_t end = 0;
    std::uint64_t startedMs = 0;
};

struct Mechanism {
    Tray tray;
    Events events;
    Power power;
    AudioPlay play;
};

}  // namespace virtual_drive
