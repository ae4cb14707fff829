#include "cue_file.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "flac_audio.h"
#include "image_file.h"
#include "text_lines.h"
#include "wave_file.h"

namespace virtual_drive {

namespace {

bool isFlacFile(const std::string& path, DataSource& file) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    std::array<std::uint8_t, 4> magic{};
    return extension == ".flac" || (file.read(0, magic.data(), magic.size()) && std::memcmp(magic.data(), "fLaC", 4) == 0);
}

bool openFlac(const std::string& path, const std::string& name, OpenedFiles& opened, CueFile& out,
              std::string& what) {
    std::string error;
    out.data = opened.flac(path, error);
    if (!out.data) {
        what = "\"" + name + "\": " + error;
        return false;
    }
    out.length = out.data->size();
    return true;
}

}  // namespace

std::string OpenedFiles::key(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

std::shared_ptr<DataSource> OpenedFiles::bytes(const std::string& path, std::string& error) {
    std::shared_ptr<DataSource>& slot = bytes_[key(path)];
    if (!slot) slot = ImageFile::open(path, error);
    return slot;
}

std::shared_ptr<DataSource> OpenedFiles::flac(const std::string& path, std::string& error) {
    std::shared_ptr<DataSource>& slot = flac_[key(path)];
    if (!slot && isReadableFile(path, error)) slot = openFlacAudio(path, error);
    return slot;
}

void OpenedFiles::forgetBytes(const std::string& path) { bytes_.erase(key(path)); }

bool openCueFile(const std::string& sheetPath, const std::string& name, const std::string& type,
                 OpenedFiles& opened, CueFile& out, std::string& what) {
    if (type != "BINARY" && type != "MOTOROLA" && type != "WAVE" && type != "FLAC") {
        what = "unsupported FILE type \"" + type + "\" (BINARY, MOTOROLA, WAVE or FLAC)";
        return false;
    }
    std::string path;
    if (!findBeside(sheetPath, name, path, what)) {
        return false;
    }
    if (type == "FLAC") {
        return openFlac(path, name, opened, out, what);
    }
    std::string error;
    auto file = opened.bytes(path, error);
    if (!file) {
        what = "cannot open the data file \"" + name + "\"";
        return false;
    }
    out = CueFile{file, 0, file->size(), type == "MOTOROLA"};
    if (type == "WAVE" && isFlacFile(path, *file)) {
        opened.forgetBytes(path);
        return openFlac(path, name, opened, out, what);
    }
    if (type == "WAVE") {
        WaveData wave;
        if (!findWaveData(*file, wave, what)) {
            what = "\"" + name + "\": " + what;
            return false;
        }
        out.start = wave.start;
        out.length = wave.length;
    }
    return true;
}

}  // namespace virtual_drive
