#include "cd_text.h"

#include "subchannel.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t FIRST_PACK_TYPE = 0x80;
constexpr std::uint8_t SIZE_INFORMATION = 0x8F;
constexpr std::uint8_t LANGUAGE_ENGLISH = 0x09;

void seal(CdTextPack& pack) {
    const std::uint16_t crc = qCrc(pack.data(), 16);
    pack[16] = static_cast<std::uint8_t>(crc >> 8);
    pack[17] = static_cast<std::uint8_t>(crc);
}

// The packs of one pack type: every text with its terminating zero, one
// after the other, 12 bytes a pack.
void addKind(const std::vector<CdTexts>& texts, std::size_t kind, int firstTrack, std::vector<CdTextPack>& packs) {
    std::string stream;
    std::vector<std::pair<std::size_t, int>> starts;  // offset in stream, track number
    for (std::size_t i = 0; i < texts.size(); ++i) {
        starts.emplace_back(stream.size(), i == 0 ? 0 : firstTrack + static_cast<int>(i) - 1);
        stream += texts[i][kind];
        stream += '\0';
    }
    for (std::size_t at = 0; at < stream.size(); at += 12) {
        std::size_t owner = 0;
        while (owner + 1 < starts.size() && starts[owner + 1].first <= at) {
            ++owner;
        }
        const std::size_t position = at - starts[owner].first;
        CdTextPack pack{};
        pack[0] = static_cast<std::uint8_t>(FIRST_PACK_TYPE + kind);
        pack[1] = static_cast<std::uint8_t>(starts[owner].second);
        pack[2] = static_cast<std::uint8_t>(packs.size());
        pack[3] = static_cast<std::uint8_t>(position < 15 ? position : 15);
        for (std::size_t k = 0; k < 12 && at + k < stream.size(); ++k) {
            pack[4 + k] = static_cast<std::uint8_t>(stream[at + k]);
        }
        seal(pack);
        packs.push_back(pack);
    }
}

void addSizeInformation(int firstTrack, int lastTrack, std::vector<CdTextPack>& packs) {
    std::array<std::uint8_t, 36> info{};
    info[1] = static_cast<std::uint8_t>(firstTrack);
    info[2] = static_cast<std::uint8_t>(lastTrack);
    for (const CdTextPack& p : packs) {
        ++info[4 + (p[0] - FIRST_PACK_TYPE)];
    }
    info[4 + (SIZE_INFORMATION - FIRST_PACK_TYPE)] = 3;
    info[20] = static_cast<std::uint8_t>(packs.size() + 2);  // last sequence number of block 0
    info[28] = LANGUAGE_ENGLISH;
    for (std::size_t n = 0; n < 3; ++n) {
        CdTextPack pack{};
        pack[0] = SIZE_INFORMATION;
        pack[1] = static_cast<std::uint8_t>(n);
        pack[2] = static_cast<std::uint8_t>(packs.size());
        std::copy(info.begin() + static_cast<std::ptrdiff_t>(12 * n), info.begin() + static_cast<std::ptrdiff_t>(12 * n + 12),
                  pack.begin() + 4);
        seal(pack);
        packs.push_back(pack);
    }
}

}  // namespace

bool buildCdText(const std::vector<CdTexts>& texts, int firstTrack, std::vector<CdTextPack>& packs) {
    packs.clear();
    for (std::size_t kind = 0; kind < CD_TEXT_KINDS; ++kind) {
        bool any = false;
        for (const CdTexts& t : texts) {
            any = any || !t[kind].empty();
        }
        if (any) {
            addKind(texts, kind, firstTrack, packs);
        }
    }
    if (packs.empty()) {
        return true;
    }
    if (packs.size() + 3 > 256) {
        packs.clear();
        return false;
    }
    addSizeInformation(firstTrack, firstTrack + static_cast<int>(texts.size()) - 2, packs);
    return true;
}

}  // namespace virtual_drive
