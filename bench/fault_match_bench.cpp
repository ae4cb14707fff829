// The cost of faults that all select the command being run: commands a
// second on a drive without faults, and on drives of 1,000,000 fault lines
// that every INQUIRY (or TEST UNIT READY) matches: delays, overrides,
// identical recorded answers, refusals. The drive is asked in the process
// (Drive::execute), so that the lookup is what is timed. Then the time a
// drive file of 1,000,000 faults takes to load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench_folder.h"
#include "images/drive_file.h"
#include "virtual_drive/virtual_drive.h"

namespace {

namespace fs = std::filesystem;

constexpr int FAULTS = 1000000;
constexpr const char* INQUIRY_ANSWER =
    "05 80 00 32 5B 00 00 00 54 45 41 43 20 20 20 20 56 49 52 54 55 41 4C 20 43 44 2D 52 4F 4D 20 20 31 2E 30 30";

// Each drive file: its name and its one fault line, given FAULTS times.
struct Faults {
    const char* file;
    const char* line;
};
constexpr Faults KINDS[] = {
    {"none.drive", nullptr},
    {"delays.drive", "delay = 12 0"},
    {"overrides.drive", "override = 12 at 8 43 44 4B 54"},
    {"answers.drive", nullptr},  // INQUIRY_ANSWER
    {"patterns.drive", "override = [12 00 00 .. .. 00] at 16 58"},
    {"fails.drive", "fail = 00 02 04 01"},
};

// The drive files (about 200 MB), removed when the bench ends.
const fs::path& folder() {
    static const BenchFolder bench("cdkit-fault-match-bench");
    static const fs::path made = [] {
        const fs::path& p = bench.path;
        std::vector<char> image(64 * 2048, 0);
        std::ofstream(p / "disc.iso", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
        for (const Faults& k : KINDS) {
            std::ofstream out(p / k.file);
            out << "image = disc.iso\n";
            const std::string line = k.line != nullptr ? std::string(k.line) + "\n"
                                     : std::string(k.file) == "answers.drive"
                                         ? std::string("answer = 12 ") + INQUIRY_ANSWER + "\n"
                                         : std::string();
            for (int i = 0; !line.empty() && i < FAULTS; ++i)
                out << line;
        }
        return p;
    }();
    return made;
}

// Commands a second: INQUIRY of 96 bytes, or TEST UNIT READY.
void commands(benchmark::State& state, const char* file, bool inquiry) {
    std::string error;
    const auto drive = virtual_drive::openDrive((folder() / file).string(), error);  // loaded here, once
    if (!drive) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint8_t cdb[6] = {0x12, 0, 0, 0, 96, 0};
    if (!inquiry) cdb[0] = cdb[4] = 0;
    std::uint8_t data[96];
    mmc::Request request;
    request.cdb = cdb;
    request.cdbLength = sizeof cdb;
    request.data = data;
    request.dataLength = inquiry ? sizeof data : 0;
    request.direction = inquiry ? mmc::Direction::in : mmc::Direction::none;
    for (auto _ : state) {
        benchmark::DoNotOptimize(drive->execute(request));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void inquiryWithoutFaults(benchmark::State& s) { commands(s, "none.drive", true); }
void inquiryWithAMillionDelays(benchmark::State& s) { commands(s, "delays.drive", true); }
void inquiryWithAMillionOverrides(benchmark::State& s) { commands(s, "overrides.drive", true); }
void inquiryWithAMillionPatternOverrides(benchmark::State& s) { commands(s, "patterns.drive", true); }
void inquiryWithAMillionAnswers(benchmark::State& s) { commands(s, "answers.drive", true); }
void testUnitReadyWithoutFaults(benchmark::State& s) { commands(s, "none.drive", false); }
void testUnitReadyWithAMillionFails(benchmark::State& s) { commands(s, "fails.drive", false); }

// The load of a drive file of FAULTS overrides (parsed and indexed).
void loadAMillionFaults(benchmark::State& state) {
    const std::string path = (folder() / "overrides.drive").string();
    for (auto _ : state) {
        virtual_drive::DriveSettings settings;
        std::string error;
        if (!virtual_drive::parseDriveFile(path, settings, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(settings);
    }
}

BENCHMARK(inquiryWithoutFaults);
BENCHMARK(inquiryWithAMillionDelays);
BENCHMARK(inquiryWithAMillionOverrides);
BENCHMARK(inquiryWithAMillionPatternOverrides);
BENCHMARK(inquiryWithAMillionAnswers);
BENCHMARK(testUnitReadyWithoutFaults);
BENCHMARK(testUnitReadyWithAMillionFails);
BENCHMARK(loadAMillionFaults)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
BENCHMARK_MAIN();
