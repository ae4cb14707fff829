// An audio track of a cue sheet read raw, sector by sector, from its middle:
// stored as a .bin, and as FLAC (decoded on the fly, seeking by sample). The same ten minutes of audio (45,000 sectors) in each; every
// run starts at the middle and reads on, as a ripper would. "seek" reads one
// sector at a scattered LBA each time: the cost of a seek and a frame's
// decode. The FLAC file is made with the flac encoder (Debian: flac).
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

constexpr std::uint32_t SECTORS = 45000;
constexpr std::uint32_t RAW = 2352;

// The folder with track.bin (the samples) and track.flac made from them, and
// a cue sheet for each; made once per process.
std::filesystem::path folder() {
    static const BenchFolder bench("cue_audio_bench");
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = bench.path;
        std::mt19937 random(7);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(SECTORS) * RAW / 2);
        double phase = 0;
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            phase += 0.0627;  // a tone with a little noise, as music compresses
            const auto value = static_cast<std::int16_t>(8000 * std::sin(phase) + static_cast<int>(random() % 512) - 256);
            samples[i] = value;
            samples[i + 1] = static_cast<std::int16_t>(-value);
        }
        const auto* bytes = reinterpret_cast<const char*>(samples.data());
        const auto length = static_cast<std::streamsize>(samples.size() * 2);
        std::ofstream(d / "track.bin", std::ios::binary).write(bytes, length);
        const std::string command = "flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 "
                                    "--bps=16 --sample-rate=44100 -o '" + (d / "track.flac").string() + "' '" +
                                    (d / "track.bin").string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::filesystem::remove(d / "track.flac");
        }
        for (const char* type : {"bin", "flac"}) {
            std::ofstream(d / (std::string(type) + ".cue"))
                << "FILE \"track." << type << "\" " << (std::string(type) == "bin" ? "BINARY" : "FLAC")
                << "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
        }
        return d;
    }();
    return dir;
}

struct Reader {
    std::shared_ptr<virtual_drive::Drive> drive;
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(RAW);
    std::array<std::uint8_t, 12> cdb{0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0};

    bool read(std::uint32_t lba) {
        cdb[2] = static_cast<std::uint8_t>(lba >> 24);
        cdb[3] = static_cast<std::uint8_t>(lba >> 16);
        cdb[4] = static_cast<std::uint8_t>(lba >> 8);
        cdb[5] = static_cast<std::uint8_t>(lba);
        return cdkit_test::readFrom(*drive, cdb.data(), cdb.size(), data.data(), RAW, "bench").status ==
               virtual_drive::STATUS_GOOD;
    }
};

bool openReader(benchmark::State& state, const char* sheet, Reader& reader) {
    std::string error;
    reader.drive = virtual_drive::openDrive((folder() / sheet).string(), error);
    if (!reader.drive) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

// From the middle on, one sector a command.
void sequential(benchmark::State& state, const char* sheet) {
    Reader reader;
    if (!openReader(state, sheet, reader)) {
        return;
    }
    std::uint32_t lba = SECTORS / 2;
    for (auto _ : state) {
        if (!reader.read(lba)) {
            state.SkipWithError("READ CD failed");
            break;
        }
        lba = lba + 1 == SECTORS ? SECTORS / 2 : lba + 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * RAW);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// One sector at a scattered LBA each command.
void scattered(benchmark::State& state, const char* sheet) {
    Reader reader;
    if (!openReader(state, sheet, reader)) {
        return;
    }
    std::mt19937 random(3);
    for (auto _ : state) {
        if (!reader.read(static_cast<std::uint32_t>(random() % SECTORS))) {
            state.SkipWithError("READ CD failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK_CAPTURE(sequential, bin, "bin.cue");
BENCHMARK_CAPTURE(sequential, flac, "flac.cue");
BENCHMARK_CAPTURE(scattered, bin, "bin.cue");
BENCHMARK_CAPTURE(scattered, flac, "flac.cue");

}  // namespace

BENCHMARK_MAIN();
