// The virtual drive's speed: raw sector synthesis (2352 main-channel bytes
// with sync, header, EDC and ECC, and 96 sub-channel bytes with P and a Q
// whose CRC is computed) on one core, and the cost of execute() for reads of
// an .iso: sectors per second for READ(10) and READ CD of 1, 32 and 512
// sectors a command, and for READ CD of a cue sheet's raw 2352-byte sectors.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "disc/disc.h"
#include "disc/edc_ecc.h"
#include "disc/sector.h"
#include "disc/subchannel.h"
#include "virtual_drive/virtual_drive.h"

namespace {

constexpr std::int32_t SECTORS = 4500;

virtual_drive::Disc oneDataTrack() {
    virtual_drive::Disc disc;
    disc.tracks.push_back(virtual_drive::Track{});
    disc.sessions.push_back(virtual_drive::Session{1, 1, 1, SECTORS});
    disc.mcn = "0123456789012";
    virtual_drive::finishDisc(disc);
    return disc;
}

void rawSynthesis(benchmark::State& state) {
    const virtual_drive::Disc disc = oneDataTrack();
    std::array<std::uint8_t, 2048> user{};
    for (std::size_t i = 0; i < user.size(); ++i) {
        user[i] = static_cast<std::uint8_t>(i * 7);
    }
    std::array<std::uint8_t, 2352 + 96> out{};
    std::int32_t lba = 0;
    for (auto _ : state) {
        virtual_drive::writeSyncAndHeader(out.data(), lba, 1);
        std::copy(user.begin(), user.end(), out.begin() + 16);
        virtual_drive::encodeMode1(out.data());
        virtual_drive::interleavePQ(virtual_drive::pFlag(disc, lba), virtual_drive::synthesizedQ(disc, lba), out.data() + 2352);
        benchmark::DoNotOptimize(out.data());
        lba = lba + 1 == SECTORS ? 0 : lba + 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2448);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(rawSynthesis);

// The parts of the synthesis apart: EDC, P and Q parity, sub-channel.
void edcOnly(benchmark::State& state) {
    std::array<std::uint8_t, 2352> sector{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(virtual_drive::edc(sector.data(), 2064));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2064);
}
BENCHMARK(edcOnly);

void mode1EncodeOnly(benchmark::State& state) {
    std::array<std::uint8_t, 2352> sector{};
    virtual_drive::writeSyncAndHeader(sector.data(), 0, 1);
    for (auto _ : state) {
        virtual_drive::encodeMode1(sector.data());
        benchmark::DoNotOptimize(sector.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2352);
}
BENCHMARK(mode1EncodeOnly);

void subchannelOnly(benchmark::State& state) {
    const virtual_drive::Disc disc = oneDataTrack();
    std::array<std::uint8_t, 96> out{};
    std::int32_t lba = 0;
    for (auto _ : state) {
        virtual_drive::interleavePQ(virtual_drive::pFlag(disc, lba), virtual_drive::synthesizedQ(disc, lba), out.data());
        benchmark::DoNotOptimize(out.data());
        lba = lba + 1 == SECTORS ? 0 : lba + 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 96);
}
BENCHMARK(subchannelOnly);

// An .iso in the temporary folder, opened as a drive once per process.
std::shared_ptr<virtual_drive::Drive> isoDrive() {
    static std::shared_ptr<virtual_drive::Drive> drive = [] {
        const auto path = std::filesystem::temp_directory_path() / "vdrive_bench.iso";
        std::vector<char> bytes(static_cast<std::size_t>(SECTORS) * 2048, 'x');
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::string error;
        auto d = virtual_drive::openDrive(path.string(), error);
        std::filesystem::remove(path);  // the drive keeps its file open
        return d;
    }();
    return drive;
}

// A cue sheet of one MODE1/2352 track of raw sectors, opened once per process.
std::shared_ptr<virtual_drive::Drive> rawDrive() {
    static std::shared_ptr<virtual_drive::Drive> drive = [] {
        const auto folder = std::filesystem::temp_directory_path();
        const auto bin = folder / "vdrive_bench_raw.bin";
        const auto cue = folder / "vdrive_bench_raw.cue";
        std::vector<char> bytes(static_cast<std::size_t>(SECTORS) * 2352, 'x');
        std::ofstream(bin, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(cue) << "FILE \"vdrive_bench_raw.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
        std::string error;
        auto d = virtual_drive::openDrive(cue.string(), error);
        std::filesystem::remove(bin);
        std::filesystem::remove(cue);
        return d;
    }();
    return drive;
}

// Whole commands of count sectors from LBA 0 up: the engine's sectors per
// second for READ(10) and for READ CD (user data, or raw with sub-channel).
void readMany(benchmark::State& state, std::array<std::uint8_t, 12> cdb, std::uint32_t sectorBytes, std::uint32_t count,
              std::shared_ptr<virtual_drive::Drive> drive = isoDrive()) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count) * sectorBytes);
    const bool readCdCommand = cdb[0] == 0xBE;
    cdb[readCdCommand ? 6 : 7] = static_cast<std::uint8_t>(count >> (readCdCommand ? 16 : 8));
    cdb[readCdCommand ? 7 : 8] = static_cast<std::uint8_t>(count >> (readCdCommand ? 8 : 0));
    if (readCdCommand) {
        cdb[8] = static_cast<std::uint8_t>(count);
    }
    virtual_drive::Request request;
    request.cdb = cdb.data();
    request.cdbLength = readCdCommand ? 12 : 10;
    request.data = data.data();
    request.dataLength = static_cast<std::uint32_t>(data.size());
    request.direction = virtual_drive::Direction::in;
    request.origin = "bench";
    std::uint32_t lba = 0;
    for (auto _ : state) {
        cdb[4] = static_cast<std::uint8_t>(lba >> 8);
        cdb[5] = static_cast<std::uint8_t>(lba);
        const virtual_drive::Reply reply = drive->execute(request);
        if (reply.status != virtual_drive::STATUS_GOOD || reply.transferred != data.size()) {
            state.SkipWithError("read failed");
            break;
        }
        lba = lba + 2 * count > SECTORS ? 0 : lba + count;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

constexpr std::array<std::uint8_t, 12> READ10{0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> READ_CD_USER_DATA{0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
constexpr std::array<std::uint8_t, 12> READ_CD_MAIN_CHANNEL{0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x00, 0};
constexpr std::array<std::uint8_t, 12> READ_CD_RAW{0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x01, 0};

std::uint32_t sectorsOf(const benchmark::State& state) { return static_cast<std::uint32_t>(state.range(0)); }

void read10Sectors(benchmark::State& state) { readMany(state, READ10, 2048, sectorsOf(state)); }
BENCHMARK(read10Sectors)->Arg(1)->Arg(32)->Arg(512);

void readCdUserDataSectors(benchmark::State& state) { readMany(state, READ_CD_USER_DATA, 2048, sectorsOf(state)); }
BENCHMARK(readCdUserDataSectors)->Arg(32)->Arg(512);

void readCdRawSectors(benchmark::State& state) { readMany(state, READ_CD_RAW, 2448, sectorsOf(state)); }
BENCHMARK(readCdRawSectors)->Arg(32);

// Every main-channel field of an image's raw sectors, as stored.
void readCdRawImageSectors(benchmark::State& state) {
    readMany(state, READ_CD_MAIN_CHANNEL, 2352, sectorsOf(state), rawDrive());
}
BENCHMARK(readCdRawImageSectors)->Arg(1)->Arg(32)->Arg(512);

// One sector a command.
void readCdUserData(benchmark::State& state) { readMany(state, READ_CD_USER_DATA, 2048, 1); }
BENCHMARK(readCdUserData);

void readCdRawWithSubchannel(benchmark::State& state) { readMany(state, READ_CD_RAW, 2448, 1); }
BENCHMARK(readCdRawWithSubchannel);

}  // namespace

BENCHMARK_MAIN();
