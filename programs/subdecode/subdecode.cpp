#include "subdecode/subdecode.h"

#include <cerrno>
#include <cstring>

#include "mmc/subchannel.h"

namespace subdecode {

Channels deinterleave(const std::uint8_t* record) {
    std::uint8_t packed[RECORD_SIZE];
    mmc::deinterleave(record, packed);
    Channels channels{};
    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c)
        std::memcpy(channels[c].data(), packed + CHANNEL_SIZE * c, CHANNEL_SIZE);
    return channels;
}

void printRecord(const Channels& channels, int counter, std::FILE* out) {
    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
        std::fprintf(out, "PACK%4d(%c):", counter, static_cast<int>('P' + c));
        for (std::uint8_t byte : channels[c]) std::fprintf(out, "%02X ", byte);
        std::fputs("\n", out);
    }
}

int run(const char* path, std::FILE* out, std::FILE* err) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(err, "-ERR: cannot open \"%s\": %s\n", path, std::strerror(errno));
        return FILE_UNREADABLE;
    }
    std::uint8_t record[RECORD_SIZE];
    int counter = 0;
    std::size_t got = 0;
    while ((got = std::fread(record, 1, RECORD_SIZE, file)) == RECORD_SIZE) {
        printRecord(deinterleave(record), counter, out);
        ++counter;
    }
    std::fclose(file);
    return static_cast<int>(got);
}

}  // namespace subdecode
