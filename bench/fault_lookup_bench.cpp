// The cost of a drive file's faults to the commands that none of them
// selects: discbrowser's extraction of 4 MB (2048 READ CD commands through
// the pass-through road) from a drive without faults, and from the same
// drive with 100,000 fault lines that never apply (unreadable ranges past the
// disc, and fail, delay and override lines of other commands or of command
// counts the run never reaches). The drive files are parsed before the
// timing starts. The progress lines go to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "discbrowser/discbrowser.h"
#include "image_devices/image_devices.h"
#include "virtual_drive/virtual_drive.h"

namespace {

namespace fs = std::filesystem;

constexpr int SECTORS = 2048;  // 4 MB of 2048-byte sectors
constexpr int FAULT_LINES = 100000;
// A command count no run of the bench reaches.
constexpr long long UNREACHED = 1000000000;

// The image and drive files, removed when the bench ends.
const fs::path& folder() {
    static const BenchFolder bench("cdkit-fault-bench");
    static const fs::path path = [] {
        const fs::path& p = bench.path;
        std::vector<char> image(static_cast<std::size_t>(SECTORS) * 2048);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7);
        std::ofstream(p / "disc.iso", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
        std::ofstream(p / "plain.drive") << "image = disc.iso\n";
        std::ofstream faults(p / "faults.drive");
        faults << "image = disc.iso\n";
        for (int i = 0; i < FAULT_LINES; ++i) {
            switch (i % 4) {
            case 0:
                faults << "unreadable = " << SECTORS + 10 + i << "\n";
                break;
            case 1:
                faults << "fail = 28#" << i + 1 << " 03 11 00\n";
                break;
            case 2:
                faults << "delay = BE#" << UNREACHED + i << " 5\n";
                break;
            default:
                faults << "override = BE#" << UNREACHED + i << " at 0 00 1F\n";
                break;
            }
        }
        return p;
    }();
    return path;
}

void extraction(benchmark::State& state, const char* driveFile) {
    image_devices::serveImages();
    const std::string drivePath = (folder() / driveFile).string();
    std::string error;
    const auto held = virtual_drive::openDrive(drivePath, error);  // parsed once, here
    if (!held) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string target = (folder() / "out.bin").string();
    std::vector<char> device(drivePath.begin(), drivePath.end());
    device.push_back('\0');
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        dup2(devNull, 1);
        const int result = extractFile(device.data(), target.c_str(), 0, SECTORS * 2048);
        std::fflush(stdout);
        dup2(savedOut, 1);
        if (result != 1) state.SkipWithError("the extraction failed");
    }
    close(devNull);
    close(savedOut);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SECTORS * 2048);
}

void extractionWithoutFaults(benchmark::State& state) { extraction(state, "plain.drive"); }
void extractionWith100000Faults(benchmark::State& state) { extraction(state, "faults.drive"); }

BENCHMARK(extractionWithoutFaults)->Unit(benchmark::kMillisecond);
BENCHMARK(extractionWith100000Faults)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
