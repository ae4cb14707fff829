// discbrowser_craft OUT_DIR: writes the hand-made discs of the browser's
// end-to-end cases, each laid out at known LBAs (see iso_image.h):
//   browse.iso   ISO 9660 and Joliet trees with odd, even, long, percent,
//                control-byte and non-Latin names, two levels of folders
//   sizes.iso    files of 0, 1, 2 x 2048 + 904 and 4 x 2048 bytes at LBAs
//                20, 20, 21 and 24; their sources beside it as size-N.bin
//   chain.iso    a thousand directories, each inside the one before
//   self.iso     directories that point to themselves one sector higher
//   blank.iso    40 sectors of zeros: no volume descriptor
//   tracks.bin/.cue  one data track and sixteen audio tracks of 10 sectors
#include <cstdio>
#include <fstream>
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
    save(dir + "/blank.iso", iso::Bytes(40 * iso::SECTOR, 0));
    writeTracks(dir);
    return 0;
}
