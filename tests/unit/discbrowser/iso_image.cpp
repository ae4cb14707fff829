#include "iso_image.h"

#include <algorithm>

namespace iso {

namespace {

void bothEndian32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        out[at + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t sectorsFor(std::size_t byteCount) {
    return static_cast<std::uint32_t>((byteCount + SECTOR - 1) / SECTOR);
}

// Lays records into sectors: a record never crosses a sector's end.
Bytes packRecords(const std::vector<Bytes>& records) {
    Bytes out;
    std::size_t offset = 0;
    for (const Bytes& r : records) {
        if (offset + r.size() > SECTOR) {
            out.resize(out.size() + SECTOR - offset, 0);
            offset = 0;
        }
        out.insert(out.end(), r.begin(), r.end());
        offset += r.size();
    }
    out.resize(sectorsFor(std::max<std::size_t>(out.size(), 1)) * SECTOR, 0);
    return out;
}

struct Builder {
    bool joliet;
    Volume volume;
    std::uint32_t next = FIRST_FREE_LBA;
    // Per node, in depth-first order: where its directory or data lies.
    std::vector<std::pair<const Node*, Placed>> isoPlaces, jolietPlaces, filePlaces;

    const Bytes& nameOf(const Node& node, bool inJoliet) const { return inJoliet ? node.jolietName : node.isoName; }

    std::uint32_t directoryBytes(const Node& dir, bool inJoliet) const {
        std::vector<Bytes> records{record({0}, 0, 0, true), record({1}, 0, 0, true)};
        for (const Node& child : dir.children) {
            records.push_back(record(nameOf(child, inJoliet), 0, 0, child.directory));
        }
        return static_cast<std::uint32_t>(packRecords(records).size());
    }

    void placeDirectories(const Node& dir, const std::string& path, bool inJoliet) {
        const std::uint32_t size = directoryBytes(dir, inJoliet);
        (inJoliet ? jolietPlaces : isoPlaces).push_back({&dir, Placed{path, next, size}});
        next += sectorsFor(size);
        for (const Node& child : dir.children) {
            if (child.directory) {
                placeDirectories(child, path + "/" + std::string(child.isoName.begin(), child.isoName.end()), inJoliet);
            }
        }
    }

    void placeFiles(const Node& dir, const std::string& path) {
        for (const Node& child : dir.children) {
            const std::string childPath = path + "/" + std::string(child.isoName.begin(), child.isoName.end());
            if (child.directory) {
                placeFiles(child, childPath);
            } else {
                filePlaces.push_back({&child, Placed{childPath, next, static_cast<std::uint32_t>(child.content.size())}});
                next += sectorsFor(child.content.size());
            }
        }
    }

    static const Placed& find(const std::vector<std::pair<const Node*, Placed>>& places, const Node* node) {
        return std::find_if(places.begin(), places.end(), [node](const auto& p) { return p.first == node; })->second;
    }

    void writeDirectory(const Node& dir, const Placed& parent, bool inJoliet) {
        const auto& places = inJoliet ? jolietPlaces : isoPlaces;
        const Placed& self = find(places, &dir);
        std::vector<Bytes> records{record({0}, self.extent, self.dataLength, true),
                                   record({1}, parent.extent, parent.dataLength, true)};
        for (const Node& child : dir.children) {
            const Placed& where = find(child.directory ? places : filePlaces, &child);
            records.push_back(record(nameOf(child, inJoliet), where.extent, where.dataLength, child.directory));
        }
        put(volume.image, self.extent, packRecords(records));
        for (const Node& child : dir.children) {
            if (child.directory) {
                writeDirectory(child, self, inJoliet);
            }
        }
    }
};

}  // namespace

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes ucs2(const std::u16string& text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    return out;
}

Bytes record(const Bytes& identifier, std::uint32_t extent, std::uint32_t dataLength, bool directory) {
    const std::size_t length = 33 + identifier.size() + (identifier.size() % 2 == 0 ? 1 : 0);
    std::uint8_t r[256]{};
    r[0] = static_cast<std::uint8_t>(length);
    Bytes fields(8, 0);
    bothEndian32(fields, 0, extent);
    std::copy(fields.begin(), fields.end(), r + 2);
    bothEndian32(fields, 0, dataLength);
    std::copy(fields.begin(), fields.end(), r + 10);
    r[18] = 126;  // 2026
    r[19] = 1;
    r[20] = 1;
    r[25] = directory ? 0x02 : 0x00;
    r[28] = 1;  // volume sequence number, both-endian 16 bits
    r[31] = 1;
    r[32] = static_cast<std::uint8_t>(identifier.size());
    std::copy(identifier.begin(), identifier.end(), r + 33);
    return Bytes(r, r + length);
}

Node file(const std::string& isoName, Bytes content, const std::u16string& jolietName) {
    Node n;
    n.isoName = bytes(isoName);
    n.jolietName = ucs2(jolietName);
    n.content = std::move(content);
    return n;
}

Node directory(const std::string& isoName, std::vector<Node> children, const std::u16string& jolietName) {
    Node n;
    n.isoName = bytes(isoName);
    n.jolietName = ucs2(jolietName);
    n.directory = true;
    n.children = std::move(children);
    return n;
}

Bytes volumeDescriptor(std::uint8_t type, const Bytes& rootRecord) {
    Bytes d(SECTOR, 0);
    d[0] = type;
    std::copy_n("CD001", 5, d.begin() + 1);
    d[6] = 1;
    if (type == 2) {
        std::copy_n("%/E", 3, d.begin() + 88);  // Joliet, UCS-2 level 3
    }
    d[120] = 1;  // volume set size
    d[123] = 1;
    d[124] = 1;  // volume sequence number
    d[127] = 1;
    d[129] = 0x08;  // logical block size 2048, both-endian 16 bits
    d[130] = 0x08;
    std::copy(rootRecord.begin(), rootRecord.end(), d.begin() + 156);
    d[881] = 1;
    return d;
}

void put(Bytes& image, std::uint32_t lba, const Bytes& sectorBytes) {
    const std::size_t at = static_cast<std::size_t>(lba) * SECTOR;
    const std::size_t end = at + sectorsFor(sectorBytes.size()) * SECTOR;
    if (image.size() < end) {
        image.resize(end, 0);
    }
    std::copy(sectorBytes.begin(), sectorBytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

Volume build(const Node& root, bool joliet) {
    Builder b{joliet, {}, FIRST_FREE_LBA, {}, {}, {}};
    b.placeDirectories(root, "", false);
    if (joliet) {
        b.placeDirectories(root, "", true);
    }
    b.placeFiles(root, "");
    const Placed& isoRoot = b.isoPlaces.front().second;
    b.writeDirectory(root, isoRoot, false);
    put(b.volume.image, 16, volumeDescriptor(1, record({0}, isoRoot.extent, isoRoot.dataLength, true)));
    if (joliet) {
        const Placed& jolietRoot = b.jolietPlaces.front().second;
        b.writeDirectory(root, jolietRoot, true);
        put(b.volume.image, 17, volumeDescriptor(2, record({0}, jolietRoot.extent, jolietRoot.dataLength, true)));
    }
    Bytes terminator(SECTOR, 0);
    terminator[0] = 255;
    std::copy_n("CD001", 5, terminator.begin() + 1);
    terminator[6] = 1;
    put(b.volume.image, joliet ? 18 : 17, terminator);
    for (const auto& [node, place] : b.filePlaces) {
        put(b.volume.image, place.extent, node->content);
    }
    b.volume.image.resize(std::max<std::size_t>(b.volume.image.size(), std::size_t{b.next} * SECTOR), 0);
    const std::uint32_t volumeSectors = sectorsFor(b.volume.image.size());
    setVolumeSpace(b.volume.image, 16, volumeSectors);
    if (joliet) {
        setVolumeSpace(b.volume.image, 17, volumeSectors);
    }
    for (const auto& p : b.isoPlaces) b.volume.isoDirectories.push_back(p.second);
    for (const auto& p : b.jolietPlaces) b.volume.jolietDirectories.push_back(p.second);
    for (const auto& p : b.filePlaces) b.volume.files.push_back(p.second);
    return b.volume;
}

Bytes chain(int levels) {
    Bytes image;
    put(image, 16, volumeDescriptor(1, record({0}, FIRST_FREE_LBA, SECTOR, true)));
    for (int level = 0; level <= levels; ++level) {
        const std::uint32_t lba = FIRST_FREE_LBA + static_cast<std::uint32_t>(level);
        std::vector<Bytes> records{record({0}, lba, SECTOR, true),
                                   record({1}, level == 0 ? lba : lba - 1, SECTOR, true)};
        if (level < levels) {
            records.push_back(record(bytes("D"), lba + 1, SECTOR, true));
        }
        put(image, lba, packRecords(records));
    }
    return image;
}

Bytes selfAtHigherLBA(int count) {
    Bytes image;
    put(image, 16, volumeDescriptor(1, record({0}, FIRST_FREE_LBA, 2 * SECTOR, true)));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t lba = FIRST_FREE_LBA + static_cast<std::uint32_t>(i);
        put(image, lba,
            packRecords({record({0}, lba, 2 * SECTOR, true), record({1}, lba, 2 * SECTOR, true),
                         record(bytes("AGAIN"), lba + 1, 2 * SECTOR, true)}));
    }
    return image;
}

void setVolumeSpace(Bytes& image, std::uint32_t lba, std::uint32_t sectors) {
    bothEndian32(image, std::size_t{lba} * SECTOR + 80, sectors);
}

Bytes stairs(int count, bool joliet) {
    const std::uint32_t end = FIRST_FREE_LBA + static_cast<std::uint32_t>(count);
    auto toEnd = [end](std::uint32_t lba) { return (end - lba) * static_cast<std::uint32_t>(SECTOR); };
    Bytes image;
    put(image, 16, volumeDescriptor(1, record({0}, FIRST_FREE_LBA, toEnd(FIRST_FREE_LBA), true)));
    setVolumeSpace(image, 16, end);
    if (joliet) {
        put(image, 17, volumeDescriptor(2, record({0}, FIRST_FREE_LBA, toEnd(FIRST_FREE_LBA), true)));
        setVolumeSpace(image, 17, end);
    }
    for (std::uint32_t lba = FIRST_FREE_LBA; lba < end; ++lba) {
        put(image, lba,
            packRecords({record({0}, lba, toEnd(lba), true), record({1}, lba, toEnd(lba), true),
                         record(bytes("UP"), lba + 1, toEnd(lba + 1), true)}));
    }
    return image;
}

}  // namespace iso
