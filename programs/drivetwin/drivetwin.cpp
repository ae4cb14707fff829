#include "drivetwin/drivetwin.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivetwin/capture.h"
#include "drivetwin/queries.h"
#include "drivetwin/verify.h"
#include "drivetwin/writers.h"

namespace drivetwin {
namespace {

struct Options {
    int retries = 0;
    bool resume = false;
    bool reread = false;
    char* device = nullptr;
    std::string folder;
};

// 0: go on; otherwise the exit status + 1 of what was printed instead.
int parseOptions(int argc, char** argv, Options& o, std::FILE* err) {
    std::vector<char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--resume") {
            o.resume = true;
        } else if (arg == "--reread") {
            o.reread = true;
        } else if (arg == "--retries" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || n < 0 || n > 100) {
                std::fprintf(err, "-ERR: --retries takes a number from 0 to 100, not \"%s\"\n", argv[i]);
                return 2;
            }
            o.retries = static_cast<int>(n);
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            std::fprintf(err, "-ERR: unknown option \"%s\"\n%s", argv[i], USAGE);
            return 2;
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) {
        std::fputs(USAGE, err);
        return 2;
    }
    o.device = positional[0];
    o.folder = positional[1];
    return 0;
}

// ", N with C2 errors, M unstable" where there are any.
std::string marksText(const CaptureState& state) {
    std::size_t c2 = 0;
    for (const SectorMark& m : state.marks)
        c2 += m.kind == SectorMark::Kind::c2 ? 1 : 0;
    std::string out;
    if (c2 != 0) out += ", " + std::to_string(c2) + " with C2 errors";
    if (state.marks.size() > c2) out += ", " + std::to_string(state.marks.size() - c2) + " unstable";
    return out;
}

std::string tocKey(const DiscLayout& layout) {
    std::string out;
    for (const TocEntry& t : layout.entries)
        out += hexText(t.data(), t.size(), false);
    return out;
}

// The mode of each data track from the header of its first sector in the image.
std::map<int, int> trackModes(const DiscLayout& layout, const std::string& image, std::int64_t records) {
    std::map<int, int> modes;
    std::FILE* file = std::fopen(image.c_str(), "rb");
    for (const TocEntry& t : layout.entries) {
        if (t[POINT] < 1 || t[POINT] > 99 || (t[ADR_CONTROL] & 0x04) == 0) continue;
        const std::int64_t record = layout.recordOf(mmc::lbaOfMsf(t[PMIN], t[PSEC], t[PFRAME]));
        unsigned char header[16] = {};
        if (file != nullptr && record >= 0 && record < records &&
            std::fseek(file, static_cast<long>(record * static_cast<std::int64_t>(RAW_SECTOR)), SEEK_SET) == 0 &&
            std::fread(header, 1, 16, file) == 16 && (header[15] == 1 || header[15] == 2)) {
            modes[t[POINT]] = header[15];
        }
    }
    if (file != nullptr) std::fclose(file);
    return modes;
}

class Capture {
public:
    Capture(const Options& options, std::FILE* out, std::FILE* err) : o_(options), out_(out), err_(err) {}
    int run();

private:
    std::string path(const char* name) const { return (std::filesystem::path(o_.folder) / name).string(); }
    bool writeTwin(const CaptureState& state);
    static void checkpoint(const CaptureState& state, void* self) {
        static_cast<Capture*>(self)->writeTwin(state);
    }
    bool prepareFolder(CaptureState& state);
    bool twinAgrees(const CaptureState& state);

    const Options& o_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<Exchange> answers_;
    DiscLayout layout_;
    IndexReader indexes_;
};

bool Capture::writeTwin(const CaptureState& state) {
    indexes_.scan(layout_, path(SUBCHANNEL_FILE), state.next);
    const TwinSummary summary{o_.device, CLONE_CD_FILE, state.next, layout_.sectorCount(), state.stopped};
    return writeState(path(STATE_FILE), state, tocKey(layout_)) &&
           writeWhole(path(CLONE_CD_FILE), cloneCdText(layout_, trackModes(layout_, path(IMAGE_FILE), state.next),
                                                       indexes_.indexes(layout_))) &&
           writeWhole(path(DRIVE_FILE), driveFileText(summary, answers_, state));
}

bool Capture::prepareFolder(CaptureState& state) {
    std::error_code error;
    std::filesystem::create_directories(o_.folder, error);
    if (error || !std::filesystem::is_directory(o_.folder, error)) {
        std::fprintf(err_, "-ERR: %s: cannot make the folder\n", o_.folder.c_str());
        return false;
    }
    if (o_.resume) {
        std::string problem;
        if (!readState(path(STATE_FILE), layout_.sectorCount(), tocKey(layout_), state, problem)) {
            std::fprintf(err_, "-ERR: %s\n", problem.c_str());
            return false;
        }
        // Files shorter than the state says (a full disk, a crash): the
        // records they hold whole count, the rest is read again.
        std::uintmax_t records = UINTMAX_MAX;
        for (const auto& [name, size] : {std::pair{IMAGE_FILE, RAW_SECTOR}, std::pair{SUBCHANNEL_FILE, SUBCHANNEL}}) {
            const std::uintmax_t bytes = std::filesystem::file_size(path(name), error);
            records = std::min<std::uintmax_t>(records, error ? 0 : bytes / size);
        }
        keepRecords(state, static_cast<std::int64_t>(std::min<std::uintmax_t>(records, INT64_MAX)), layout_);
        if (!sameDiscAsImage(o_.device, layout_, state, path(IMAGE_FILE))) {
            std::fprintf(err_, "-ERR: %s: the disc in the drive is not the one this capture began on\n",
                         path(STATE_FILE).c_str());
            return false;
        }
        return true;
    }
    for (const char* name : {DRIVE_FILE, CLONE_CD_FILE, IMAGE_FILE, SUBCHANNEL_FILE, STATE_FILE}) {
        if (std::filesystem::exists(path(name), error)) {
            std::fprintf(err_, "-ERR: %s exists (--resume goes on with that capture)\n", path(name).c_str());
            return false;
        }
    }
    return true;
}

// The twin opened and asked what the drive was asked; each difference named.
bool Capture::twinAgrees(const CaptureState& state) {
    const TwinCheck check =
        verifyTwin(path(DRIVE_FILE), answers_, layout_, state, {path(IMAGE_FILE), path(SUBCHANNEL_FILE)});
    if (!check.openError.empty()) {
        std::fprintf(err_, "-ERR: the twin does not open: %s\n", check.openError.c_str());
        return false;
    }
    for (const std::string& line : check.shown)
        std::fprintf(err_, "-ERR: the twin differs at %s\n", line.c_str());
    if (check.differences > check.shown.size()) {
        std::fprintf(err_, "-ERR: and at %zu more places\n", check.differences - check.shown.size());
    }
    if (check.differences != 0) {
        std::fprintf(err_, "-ERR: %s: the twin does not answer as the drive did\n", o_.folder.c_str());
    }
    return check.agrees();
}

int Capture::run() {
    // A text that reaches no drive is said once; "?" lists the bus.
    if (const int reach = findDrive(o_.device); reach != 1) {
        if (reach == 255) testUnitReady(o_.device);
        return CAPTURE_REFUSED;
    }
    // A unit attention left by a disc change is taken by these, not by a query.
    for (int i = 0; i < 3 && testUnitReady(o_.device) != 1; ++i) {
    }
    answers_ = askDrive(o_.device);
    layout_ = layoutOf(answers_);
    if (find(answers_, {0x12, 0x00, 0x00}) == nullptr) {
        std::fprintf(err_, "-ERR: %s does not answer INQUIRY\n", o_.device);
        return CAPTURE_REFUSED;
    }
    if (layout_.sessions.empty()) {
        std::fprintf(err_, "-ERR: %s gives no table of contents (no disc?)\n", o_.device);
        return CAPTURE_REFUSED;
    }
    if (const std::string why = contradiction(layout_); !why.empty()) {
        std::fprintf(err_, "-ERR: %s: the table of contents contradicts itself: %s\n", o_.device, why.c_str());
        return CAPTURE_REFUSED;
    }
    CaptureState state;
    if (!prepareFolder(state)) return CAPTURE_REFUSED;
    if (!writeTwin(state)) {
        std::fprintf(err_, "-ERR: %s: cannot write the twin's files\n", o_.folder.c_str());
        return CAPTURE_REFUSED;
    }
    watchInterrupts();
    WalkOptions walk{o_.retries, err_, &Capture::checkpoint, this, o_.reread, {}};
    if (find(answers_, {0xB9}) != nullptr) {
        walk.earlierReads[0] = 1;  // the probe of READ CD MSF read LBA 0
        walk.readCdMsf = true;
    }
    const bool complete = walkSectors(o_.device, layout_, {path(IMAGE_FILE), path(SUBCHANNEL_FILE)}, walk, state);
    const bool written = writeTwin(state);
    std::size_t refused = 0;
    for (const Exchange& e : answers_) refused += e.good() ? 0 : 1;
    std::fprintf(out_, "commands: %zu asked, %zu refused\n", answers_.size(), refused);
    std::fprintf(out_, "sectors: %lld of %lld read, %zu failed%s\n", static_cast<long long>(state.next),
                 static_cast<long long>(layout_.sectorCount()), state.failures.size(), marksText(state).c_str());
    if (!complete) {
        std::fprintf(err_, "-ERR: stopped at LBA %d: %s\n", layout_.lbaOfRecord(state.next), state.stopped.c_str());
    }
    if (!written) {
        std::fprintf(err_, "-ERR: %s: cannot write the twin's files\n", o_.folder.c_str());
    }
    if (!complete || !written) return CAPTURE_STOPPED;
    return twinAgrees(state) ? CAPTURE_COMPLETE : CAPTURE_REFUSED;
}

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    Options options;
    if (const int printed = parseOptions(argc, argv, options, err)) return printed - 1;
    return Capture(options, out, err).run();
}

}  // namespace drivetwin
