// A CHD served from end to end beside the cue sheet chdman made it from and
// beside chdman's own extractcd of it, in one run: READ CD of every sector
// (raw 2352 bytes and the raw P-W sub-channel, one sector a command, then 26
// a command as rippers read) and READ(10) of the data track, each pass from a
// drive opened anew, so that every hunk is decoded once in each pass; and
// "chdman extractcd" of the same CHD to a cue sheet and BIN file (Debian:
// mame-tools). The disc: a Mode 1 track of 6,000 sectors (text-like data,
// sync and parity that chdman drops and the reader restores), then 9,000
// sectors of audio (a tone with a little noise), made into disc.chd with
// chdman's default codecs (cdlz, cdzl, cdfl) and into disc-cdzl.chd.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench_folder.h"
#include "drive_reads.h"
#include "virtual_drive/virtual_drive.h"

namespace {

constexpr std::uint32_t DATA = 6000;
constexpr std::uint32_t AUDIO = 9000;
constexpr std::uint32_t SECTORS = DATA + AUDIO;
constexpr std::uint32_t RAW = 2352;
constexpr std::uint32_t WITH_SUB = RAW + 96;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The folder with disc.cue (data.bin, audio.bin), disc.chd and
// disc-cdzl.chd; made once per process. Empty when chdman is missing.
std::filesystem::path folder() {
    static const BenchFolder bench("chd_bench");
    static const std::filesystem::path dir = []() -> std::filesystem::path {
        const std::filesystem::path d = bench.path;
        std::mt19937 random(7);
        std::string data;
        for (std::uint32_t s = 0; s < DATA; ++s) {
            std::string sector = "sector " + std::to_string(s) + ": ";
            while (sector.size() < 2048) {
                sector += "the quick brown fox " + std::to_string(random() % 1000) + " ";
            }
            data += sector.substr(0, 2048);
        }
        std::ofstream(d / "data.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        std::vector<std::int16_t> samples(static_cast<std::size_t>(AUDIO) * RAW / 2);
        double phase = 0;
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            phase += 0.0627;
            const auto value =
                static_cast<std::int16_t>(8000 * std::sin(phase) + static_cast<int>(random() % 512) - 256);
            samples[i] = value;
            samples[i + 1] = static_cast<std::int16_t>(-value);
        }
        std::ofstream(d / "audio.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        std::ofstream(d / "disc.cue") << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                         "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
        const std::string cue = (d / "disc.cue").string();
        if (!run("chdman createcd -f -i '" + cue + "' -o '" + (d / "disc.chd").string() + "'") ||
            !run("chdman createcd -f -i '" + cue + "' -o '" + (d / "disc-cdzl.chd").string() + "' -c cdzl")) {
            return {};
        }
        return d;
    }();
    return dir;
}

struct Reader {
    std::shared_ptr<virtual_drive::Drive> drive;
    std::vector<std::uint8_t> data;

    bool execute(const std::array<std::uint8_t, 12>& cdb, std::uint32_t length) {
        data.resize(length);
        return cdkit_test::readFrom(*drive, cdb.data(), cdb.size(), data.data(), length, "bench").status ==
               virtual_drive::STATUS_GOOD;
    }
};

std::array<std::uint8_t, 12> addressed(std::array<std::uint8_t, 12> cdb, std::uint32_t lba, std::uint32_t count) {
    cdb[2] = static_cast<std::uint8_t>(lba >> 24);
    cdb[3] = static_cast<std::uint8_t>(lba >> 16);
    cdb[4] = static_cast<std::uint8_t>(lba >> 8);
    cdb[5] = static_cast<std::uint8_t>(lba);
    cdb[8] = static_cast<std::uint8_t>(count);  // the transfer length's low byte, in both commands
    return cdb;
}

// One pass over the sectors first to last, count a command, from a drive
// opened anew (nothing decoded yet).
void pass(benchmark::State& state, const char* image, std::array<std::uint8_t, 12> cdb, std::uint32_t last,
          std::uint32_t count, std::uint32_t sectorBytes) {
    if (folder().empty()) {
        state.SkipWithError("chdman (mame-tools) is not installed");
        return;
    }
    for (auto _ : state) {
        Reader reader;
        std::string error;
        reader.drive = virtual_drive::openDrive((folder() / image).string(), error);
        if (!reader.drive) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (std::uint32_t lba = 0; lba < last; lba += count) {
            const std::uint32_t n = std::min(count, last - lba);
            if (!reader.execute(addressed(cdb, lba, n), n * sectorBytes)) {
                state.SkipWithError("a read failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * last);
}

constexpr std::array<std::uint8_t, 12> READ_CD_RAW_SUB{0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x01, 0};
constexpr std::array<std::uint8_t, 12> READ_10{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

void readCd(benchmark::State& state, const char* image) { pass(state, image, READ_CD_RAW_SUB, SECTORS, 1, WITH_SUB); }
void readCd26(benchmark::State& state, const char* image) {
    pass(state, image, READ_CD_RAW_SUB, SECTORS, 26, WITH_SUB);
}
void read10(benchmark::State& state, const char* image) { pass(state, image, READ_10, DATA, 16, 2048); }

// chdman's own extraction of the whole CHD into a cue sheet and a BIN file.
void extractcd(benchmark::State& state, const char* image) {
    if (folder().empty()) {
        state.SkipWithError("chdman (mame-tools) is not installed");
        return;
    }
    const std::string command = "chdman extractcd -f -i '" + (folder() / image).string() + "' -o '" +
                                (folder() / "extracted.cue").string() + "'";
    for (auto _ : state) {
        if (!run(command)) {
            state.SkipWithError("chdman extractcd failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * SECTORS);
}

BENCHMARK_CAPTURE(readCd, chd, "disc.chd")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readCd, chd_cdzl, "disc-cdzl.chd")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readCd, cue, "disc.cue")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readCd26, chd, "disc.chd")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readCd26, cue, "disc.cue")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read10, chd, "disc.chd")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read10, cue, "disc.cue")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extractcd, chd, "disc.chd")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(extractcd, chd_cdzl, "disc-cdzl.chd")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
