#include "engine.h"

#include <algorithm>
#include <cstring>

namespace virtual_drive {

namespace {

constexpr std::uint8_t REQUEST_SENSE = 0x03;

struct CommandInfo {
    std::uint8_t opcode;
    std::size_t cdbLength;
    bool needsMedium;
    Handler handler;
};

constexpr CommandInfo COMMANDS[] = {
    {0x00, 6, true, testUnitReady},
    {0x01, 6, true, rezeroUnit},
    {0x12, 6, false, inquiry},
    {0x15, 6, false, modeSelect6},
    {0x1A, 6, false, modeSense6},
    {0x1B, 6, false, startStopUnit},
    {0x1E, 6, false, preventAllowMediumRemoval},
    {0x25, 10, true, readCapacity},
    {0x28, 10, true, read10},
    {0x2B, 10, true, seek10},
    {0x42, 10, true, readSubchannel},
    {0x43, 10, true, readToc},
    {0x45, 10, true, playAudio10},
    {0x46, 10, false, getConfiguration},
    {0x47, 10, true, playAudioMsf},
    {0x4A, 10, false, getEventStatusNotification},
    {0x4B, 10, true, pauseResume},
    {0x4E, 10, true, stopPlayScan},
    {0x51, 10, true, readDiscInformation},
    {0x52, 10, true, readTrackInformation},
    {0x55, 10, false, modeSelect10},
    {0x5A, 10, false, modeSense10},
    {0xA5, 12, true, playAudio12},
    {0xA8, 12, true, read12},
    {0xB9, 12, true, readCdMsf},
    {0xBB, 12, false, setCdSpeed},
    {0xBD, 12, false, mechanismStatus},
    {0xBE, 12, true, readCd},
};

// The play commands, which a drive without audio play does not have.
bool isPlayCommand(std::uint8_t opcode) {
    return opcode == 0x45 || opcode == 0x47 || opcode == 0x4B || opcode == 0x4E || opcode == 0xA5;
}

// The commands that move the head: they end an audio play.
bool movesHead(std::uint8_t opcode) {
    return opcode == 0x01 || opcode == 0x28 || opcode == 0x2B || opcode == 0xA8 || opcode == 0xB9 || opcode == 0xBE;
}

// The commands a pending UNIT ATTENTION lets through: INQUIRY, and those a
// host polls the drive's events and features with.
bool passesUnitAttention(std::uint8_t opcode) {
    return opcode == 0x12 || opcode == 0x46 || opcode == 0x4A || opcode == 0xA0;
}

const CommandInfo* commandOf(std::uint8_t opcode, bool audioPlay) {
    if (isPlayCommand(opcode) && !audioPlay) {
        return nullptr;
    }
    for (const CommandInfo& c : COMMANDS) {
        if (c.opcode == opcode) {
            return &c;
        }
    }
    return nullptr;
}

// A recorded answer as a drive gives it: cut to the allocation length the
// command asks for, whatever selected the answer.
Sense replay(const AnswerFault& a, const Cdb& cdb, DataArea& out) {
    std::uint32_t allocation = 0;
    if (allocationLength(cdb.bytes, cdb.length, allocation)) {
        out.limit(allocation);
    }
    out.answer(a.bytes);
    return SENSE_GOOD;
}

}  // namespace

void DataArea::answer(const std::vector<std::uint8_t>& bytes) {
    written_ = 0;
    append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool DataArea::append(const std::uint8_t* bytes, std::uint32_t count) {
    const std::uint32_t room = capacity_ - written_;
    const std::uint32_t n = std::min(room, count);
    if (n != 0) {
        std::memcpy(data_ + written_, bytes, n);
    }
    written_ += n;
    return n == count;
}

void fixedSense(const Sense& s, std::uint8_t* out) {
    mmc::putFixedSense(out, s.key, s.asc, s.ascq, s.infoValid, s.info);
}

VirtualDrive::VirtualDrive(DriveSettings settings, std::shared_ptr<const Disc> disc)
    : settings_(std::move(settings)), disc_(std::move(disc)), state_(settings_), notReadyLeft_(settings_.notReady) {
    Tray& tray = state_.mechanism.tray;
    tray.hasDisc = disc_ != nullptr;
    tray.open = settings_.trayOpen;
    tray.prevent = settings_.locked;
}

void moveHead(DriveContext& ctx, std::int32_t lba) {
    ctx.state.busyMicros += ctx.state.timing.seek(ctx.settings.timing, lba);
    ctx.state.head = lba;
}

Sense VirtualDrive::readiness() const {
    const Tray& tray = state_.mechanism.tray;
    if (!tray.mediumPresent()) {
        return tray.open ? TRAY_OPEN : MEDIUM_NOT_PRESENT;
    }
    return notReadyLeft_ > 0 ? BECOMING_READY : SENSE_GOOD;
}

// The sense of the command before (then cleared), or what the drive's state
// says now: 18 bytes of fixed-format sense, or the whole sense a drive file
// gave the command before.
Sense VirtualDrive::requestSense(const Cdb& cdb, DataArea& out) {
    Sense s = pending_;
    if (s.good() && state_.mechanism.events.unitAttention) {
        state_.mechanism.events.unitAttention = false;
        s = MEDIUM_CHANGED;
    }
    if (s.good()) {
        s = readiness();
    }
    std::vector<std::uint8_t> data(mmc::FIXED_SENSE_LENGTH);
    fixedSense(s, data.data());
    if (s.given != nullptr) {
        data = *s.given;
    }
    pending_ = SENSE_GOOD;
    out.limit(cdb[4]);
    out.answer(data);
    return SENSE_GOOD;
}

Sense VirtualDrive::run(const Cdb& cdb, const Request& request, DataArea& out, std::uint32_t& taken) {
    const std::uint8_t opcode = cdb[0];
    if (cdb.length == 0) {
        return INVALID_OPCODE;
    }
    if (!settings_.failures.empty()) {
        if (const FailFault* f = firstSelecting(settings_.failures, cdb)) {  // the first given decides
            return Sense{f->key, f->asc, f->ascq, false, 0, f->sense.empty() ? nullptr : &f->sense};
        }
    }
    if (opcode == REQUEST_SENSE) {
        return cdb.length < 6 ? INVALID_FIELD : requestSense(cdb, out);
    }
    const CommandInfo* command = commandOf(opcode, settings_.audioPlay);
    const AnswerFault* recorded = recordedAnswer(cdb);
    if (command == nullptr && recorded == nullptr) {
        return INVALID_OPCODE;
    }
    if (command != nullptr && cdb.length < command->cdbLength) {
        return INVALID_FIELD;
    }
    if (state_.mechanism.events.unitAttention && !passesUnitAttention(opcode)) {
        state_.mechanism.events.unitAttention = false;
        return MEDIUM_CHANGED;
    }
    if (command != nullptr && command->needsMedium) {
        if (Sense s = readiness(); !s.good()) {
            if (notReadyLeft_ > 0) {
                --notReadyLeft_;
            }
            return s;
        }
    }
    if (recorded != nullptr) {
        return replay(*recorded, cdb, out);
    }
    DriveContext ctx = context(request.clockMs);
    advancePlay(ctx);
    usePower(ctx, command->needsMedium && opcode != 0x00);
    if (movesHead(opcode)) {
        endPlay(state_);
    }
    if (request.direction == Direction::out && request.data != nullptr) {
        ctx.sent = request.data;
        ctx.sentLength = request.dataLength;
    }
    const Sense s = command->handler(ctx, cdb, out);
    taken = ctx.taken;
    return s;
}

DriveContext VirtualDrive::context(std::uint64_t nowMs) {
    const Disc* present = state_.mechanism.tray.mediumPresent() ? disc_.get() : nullptr;
    DriveContext ctx{settings_, present, state_};
    ctx.nowMs = nowMs;
    return ctx;
}

// The eject button: a locked tray stays, and the host hears of the request.
bool VirtualDrive::openByHand() {
    Mechanism& m = state_.mechanism;
    if (m.tray.locked()) {
        m.events.post(MediaEvent::ejectRequest);
        return false;
    }
    openTray(state_);
    return true;
}

bool VirtualDrive::pressEject() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return openByHand();
}

bool VirtualDrive::insert(DriveSettings settings, std::shared_ptr<const Disc> disc) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!openByHand()) {
        return false;
    }
    settings_ = std::move(settings);
    disc_ = std::move(disc);
    pending_ = SENSE_GOOD;  // its given sense belonged to the settings replaced
    notReadyLeft_ = settings_.notReady;
    state_.mechanism.tray.hasDisc = disc_ != nullptr;
    closeTray(state_);
    return true;
}

// The first recorded answer whose selector matches the command, if any.
const AnswerFault* VirtualDrive::recordedAnswer(const Cdb& cdb) const {
    if (settings_.answers.empty()) {
        return nullptr;
    }
    return firstSelecting(settings_.answers, cdb);
}

void VirtualDrive::applyFaults(const Cdb& cdb, DataArea& out, Reply& reply) const {
    if (!settings_.delays.empty()) {
        std::uint32_t delay = 0;
        visitSelecting(settings_.delays, cdb, [&](const LongestDelay& d) { delay = std::max(delay, d.ms); });
        reply.delayMs += delay;  // a late answer on top of the time the drive took
    }
    if (reply.status != STATUS_GOOD || reply.hostError || settings_.overrides.empty()) {
        return;
    }
    // The pieces the answer holds, of every selector's overrides; with more
    // than one selector, laid in the order their overrides were given.
    std::vector<OwnedRange> pieces;
    std::size_t groups = 0;
    const auto& given = settings_.overrides.given();
    visitSelecting(settings_.overrides, cdb, [&](const OverridePieces& o) {
        ++groups;
        if (o.pieces.empty()) {
            const OverrideFault& f = given[o.single];
            if (f.offset < out.capacity()) {
                pieces.push_back(OwnedRange{static_cast<std::int32_t>(f.offset),
                                            static_cast<std::int32_t>(f.offset + f.bytes.size() - 1), o.single});
            }
        }
        for (const OwnedRange& p : o.pieces) {
            if (static_cast<std::uint32_t>(p.first) >= out.capacity()) break;
            pieces.push_back(p);
        }
    });
    if (groups > 1) {
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const OwnedRange& a, const OwnedRange& b) { return a.owner < b.owner; });
    }
    for (const OwnedRange& p : pieces) {
        const OverrideFault& f = given[p.owner];
        const auto offset = static_cast<std::uint32_t>(p.first);
        const auto n = static_cast<std::uint32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(p.last - p.first) + 1, out.capacity() - offset));
        if (offset > out.written()) {
            // Bytes between the answer and the override read as zeros, not as
            // whatever the caller's memory held.
            std::memset(out.data() + out.written(), 0, offset - out.written());
        }
        std::memcpy(out.data() + offset, f.bytes.data() + (offset - f.offset), n);
        out.setWritten(std::max(out.written(), offset + n));
    }
}

// The time the command took in whole milliseconds; what is left below one
// is owed to the next command, so that many short reads add up.
std::uint32_t VirtualDrive::busyMs() {
    const std::uint64_t total = carryMicros_ + state_.busyMicros;
    state_.busyMicros = 0;
    carryMicros_ = total % 1000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total / 1000, 0xFFFFFFFFu));
}

Reply VirtualDrive::execute(const Request& request) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const Cdb cdb{request.cdb, request.cdb == nullptr ? 0 : request.cdbLength};
    const std::uint8_t opcode = cdb[0];
    ++commandCount_;
    ++opcodeCounts_[opcode];
    const bool in = request.direction == Direction::in && request.data != nullptr;
    DataArea out(in ? request.data : nullptr, in ? request.dataLength : 0);
    std::uint32_t taken = 0;
    Reply reply;
    if (!settings_.hostErrors.empty() && firstSelecting(settings_.hostErrors, cdb) != nullptr) {
        // The command never reaches the drive: nothing moved, no sense kept.
        reply.hostError = true;
        applyFaults(cdb, out, reply);
        traceCommand(request, reply);
        return reply;
    }
    const Sense s = run(cdb, request, out, taken);
    reply.delayMs = busyMs();
    if (s.good()) {
        if (opcode != REQUEST_SENSE) {
            pending_ = SENSE_GOOD;
        }
    } else {
        pending_ = s;
        reply.status = STATUS_CHECK_CONDITION;
        fixedSense(s, reply.sense.data());
        reply.senseLength = mmc::FIXED_SENSE_LENGTH;
        if (s.given != nullptr) {
            const std::size_t n = std::min(s.given->size(), reply.sense.size());
            std::fill(std::copy_n(s.given->begin(), n, reply.sense.begin()), reply.sense.end(), 0);
            reply.senseLength = static_cast<std::uint8_t>(n);
        }
    }
    applyFaults(cdb, out, reply);
    reply.transferred = in ? out.written() : taken;
    traceCommand(request, reply);
    return reply;
}

}  // namespace virtual_drive
