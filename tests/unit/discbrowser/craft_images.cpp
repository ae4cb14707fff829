// discbrowser_craft OUT_DIR: writes the hand-made discs of the browser's
// end-to-end cases, each laid out at known LBAs (see iso_image.h):
//   browse.iso   ISO 9660 and Joliet trees with odd, even, long, percent,
//                control-byte and non-Latin names, two levels of folders
//   sizes.iso    files of 0, 1, 2 x 2048 + 904 and 4 x 2048 bytes at LBAs
//                20, 20, 21 and 24; their sources beside it as size-N.bin
//   chain.iso    a thousand directories, each inside the one before
//   self.iso     directories that point to themselves one sector higher
//   stairs.iso   400 directories, each one sector above its parent and each
//                covering the rest of the disc, in both trees
//   blank.iso    40 sectors of zeros: no volume descriptor
//   tracks.bin/.cue  one data track and sixteen audio tracks of 10 sectors
//   tree/        a folder tree for the mastering tools: several hundred files
//                with names of 1 to 30 characters, odd and even lengths, some
//                in lower case, four levels of folders, and a folder of 200
//                files whose directory takes several sectors
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "iso_image.h"

namespace {

void save(const std::string& path, const iso::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from sector to sector and within one.
iso::Bytes pattern(std::size_t size, std::uint8_t seed) {
    iso::Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>((i * 7 + i / 2048 * 13 + seed) & 0xFF);
    }
    return out;
}

iso::Node browseTree() {
    using iso::directory;
    using iso::file;
    return directory("", {
        file("A;1", pattern(10, 1), u"a"),
        file("AB;1", pattern(2048, 2), u"ab"),
        file("ODD_NAME.TXT;1", pattern(700, 3), u"Odd name.txt"),
        file("LONGER_NAME_OF_30_CHARS.DAT;1", pattern(0, 0), u"A longer name of thirty chars"),
        file("PCT%D%S%N;1", pattern(3, 4), u"100% %s%n"),
        file(std::string("C\x07\x1F\x09;1"), pattern(1, 5), u"\u00e9t\u00e9"),
        directory("SUB", {
            file("INNER.TXT;1", pattern(5000, 6), u"Inner.txt"),
            directory("DEEP", {file("X;1", pattern(7, 7), u"\u0414\u043e\u043c \u20ac")}, u"Deep"),
        }, u"Sub"),
        directory("EMPTY_DIR", {}, u"Empty dir"),
    });
}

iso::Node sizesTree() {
    using iso::file;
    return iso::directory("", {
        file("EMPTY.BIN;1", pattern(0, 0)),
        file("ONE.BIN;1", pattern(1, 11)),
        file("FIVE.BIN;1", pattern(2 * 2048 + 904, 12)),
        file("EIGHT.BIN;1", pattern(4 * 2048, 13)),
    });
}

void writeTracks(const std::string& dir) {
    constexpr std::size_t RAW_SECTOR = 2352;
    constexpr int TRACK_SECTORS = 10;
    constexpr int TRACKS = 17;
    save(dir + "/tracks.bin", iso::Bytes(RAW_SECTOR * TRACK_SECTORS * TRACKS, 0));
    std::ofstream cue(dir + "/tracks.cue");
    cue << "FILE \"tracks.bin\" BINARY\n";
    for (int track = 1; track <= TRACKS; ++track) {
        const int start = (track - 1) * TRACK_SECTORS;
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n    INDEX 01 %02d:%02d:%02d\n", track,
                      track == 1 ? "MODE1/2352" : "AUDIO", start / 75 / 60, start / 75 % 60, start % 75);
        cue << line;
    }
}

// A name of `length` characters for file n, unique in its folder even when
// upper and lower case are taken as one (the ISO 9660 tree knows upper case
// only); every third name with a length of 5 or more has an extension.
std::string treeName(int n, std::size_t length, std::set<std::string>& taken) {
    static const std::string LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    for (int attempt = 0;; ++attempt) {
        std::string name;
        for (int k = n + attempt * 7919; name.size() < length; k = k / 37 + static_cast<int>(name.size()) * 11 + 3) {
            name.push_back(LETTERS[static_cast<std::size_t>(k) % LETTERS.size()]);
        }
        if (n % 3 == 0 && length >= 5) {
            name.replace(length - 4, 4, ".DAT");
        }
        if (n % 4 == 1) {
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string folded = name;
        for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (taken.insert(folded).second) {
            return name;
        }
    }
}

void writeTree(const std::string& dir) {
    namespace fs = std::filesystem;
    static const std::size_t SIZES[] = {0, 1, 2, 7, 100, 2047, 2048, 2049, 4096, 5000, 6143, 10240, 20481};
    const std::string folders[] = {"", "DIR_A", "DIR_A/LEVEL_TWO", "DIR_A/LEVEL_TWO/LEVEL_THREE",
                                   "B", "B/SUBFOLDER_WITH_LONG_NAME_30C", "C_ODD", "MANY"};
    fs::remove_all(dir + "/tree");
    int n = 0;
    for (const std::string& folder : folders) {
        const fs::path path = fs::path(dir) / "tree" / folder;
        fs::create_directories(path);
        std::set<std::string> taken;
        const bool many = folder == "MANY";
        for (int i = 0; i < (many ? 200 : 40); ++i, ++n) {
            const std::size_t length = many ? 20 + static_cast<std::size_t>(i % 11) : 1 + static_cast<std::size_t>(n % 30);
            const std::size_t size = many ? static_cast<std::size_t>(i * 37 % 3000) : SIZES[n % std::size(SIZES)];
            save((path / treeName(n, length, taken)).string(), pattern(size, static_cast<std::uint8_t>(n)));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: discbrowser_craft OUT_DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    save(dir + "/browse.iso", iso::build(browseTree(), true).image);
    const iso::Node sizes = sizesTree();
    save(dir + "/sizes.iso", iso::build(sizes, false).image);
    for (const iso::Node& f : sizes.children) {
        save(dir + "/size-" + std::to_string(f.content.size()) + ".bin", f.content);
    }
    save(dir + "/chain.iso", iso::chain(1000));
    save(dir + "/self.iso", iso::selfAtHigherLBA(60));
    save(dir + "/stairs.iso", iso::stairs(400, true));
    save(dir + "/blank.iso", iso::Bytes(40 * iso::SECTOR, 0));
    writeTracks(dir);
    writeTree(dir);
    return 0;
}
