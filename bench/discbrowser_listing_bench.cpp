// The directory listing's cost against the size of a damaged disc: the
// stairs shape (every directory one sector above its parent, each covering
// the rest of the disc), listed in both modes through the pass-through road
// on a virtual drive. The time per listing grows linearly with the disc's
// sectors (the fitted complexity is printed as "BigO").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "discbrowser/discbrowser.h"
#include "image_devices/image_devices.h"
#include "iso_image.h"

namespace {

std::string craftedDisc(int sectors, bool joliet) {
    image_devices::serveImages();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("stairs-" + std::to_string(getpid()) + "-" + std::to_string(sectors) +
                               (joliet ? "j" : "") + ".iso"))
                                 .string();
    const iso::Bytes image = iso::stairs(sectors, joliet);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path;
}

// The listing's rows and notes go to /dev/null while the clock runs.
class Silenced {
public:
    Silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        out = dup(1);
        err = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~Silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    int out;
    int err;
};

void listStairs(benchmark::State& state, bool joliet) {
    const int sectors = static_cast<int>(state.range(0));
    const std::string path = craftedDisc(sectors, joliet);
    {
        Silenced quiet;
        for (auto _ : state) {
            std::string device = path;
            benchmark::DoNotOptimize(listDirectory(device.data(), 0, joliet ? 1 : 0));
        }
    }
    std::filesystem::remove(path);
    state.SetComplexityN(sectors);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * sectors);
}

void isoStairs(benchmark::State& state) { listStairs(state, false); }
void jolietStairs(benchmark::State& state) { listStairs(state, true); }

BENCHMARK(isoStairs)->RangeMultiplier(2)->Range(256, 16384)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(jolietStairs)->RangeMultiplier(2)->Range(256, 16384)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
