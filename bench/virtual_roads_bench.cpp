// The cost of one command to a virtual drive on each road: the ASPI road
// through the manager library, and the pass-through road, which opens the
// image again for every command as the programs do.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "image_devices/image_devices.h"
#include "scsi_transport/scsi_transport.h"

namespace {

std::string imagePath;

void runCommands(benchmark::State& state, char* device, bool readSector) {
    std::uint8_t sector[2048];
    for (auto _ : state) {
        const int status = readSector ? readCD(device, sector, 2048, 16, 1, 0x10) : testUnitReady(device);
        if (status != 1) state.SkipWithError("command failed");
        benchmark::DoNotOptimize(sector);
    }
}

void BM_AspiTestUnitReady(benchmark::State& state) {
    char device[] = "1.0";
    runCommands(state, device, false);
}
BENCHMARK(BM_AspiTestUnitReady);

void BM_AspiReadCdSector(benchmark::State& state) {
    char device[] = "1.0";
    runCommands(state, device, true);
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_AspiReadCdSector);

void BM_PassThroughTestUnitReady(benchmark::State& state) {
    std::string device = imagePath;
    runCommands(state, device.data(), false);
}
BENCHMARK(BM_PassThroughTestUnitReady);

void BM_PassThroughReadCdSector(benchmark::State& state) {
    std::string device = imagePath;
    runCommands(state, device.data(), true);
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_PassThroughReadCdSector);

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/virtual-roads-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    imagePath = std::string(folder) + "/disc.iso";
    std::ofstream(imagePath, std::ios::binary) << std::string(64 * 2048, '\x5A');
    image_devices::serveImages();
    setenv("WNASPI32_HOST", "0", 1);
    setenv("WNASPI32_DRIVES", ("1.0=" + imagePath).c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
