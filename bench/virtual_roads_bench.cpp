// The cost of one command to a virtual drive on each road: the ASPI road
// through the manager library, and the pass-through road, which opens the
// image again for every command as the programs do. Each figure comes with
// the heap allocations a command makes (allocations/command): the road of a
// sector read should cost a call and a copy, and allocate nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "image_devices/image_devices.h"
#include "scsi_transport/scsi_transport.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The replaced operator new takes its memory from malloc, so it goes back
// with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

std::string imagePath;

void runCommands(benchmark::State& state, char* device, bool readSector) {
    std::uint8_t sector[2048];
    // One command first: the drive is opened and the image read once.
    benchmark::DoNotOptimize(readSector ? readCD(device, sector, 2048, 16, 1, 0x10) : testUnitReady(device));
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        const int status = readSector ? readCD(device, sector, 2048, 16, 1, 0x10) : testUnitReady(device);
        if (status != 1) state.SkipWithError("command failed");
        benchmark::DoNotOptimize(sector);
    }
    state.counters["allocations/command"] =
        static_cast<double>(allocations.load() - before) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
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
