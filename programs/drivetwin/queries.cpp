#include "drivetwin/queries.h"

#include <algorithm>

#include "mmc/byte_order.h"
#include "mmc/sector.h"

namespace drivetwin {
namespace {

// A hostile answer could list thousands of features; a drive has a few dozen.
constexpr std::size_t MAX_FEATURES = 256;
constexpr std::uint8_t PAGES[] = {0x01, 0x0D, 0x0E, 0x1A, 0x2A, 0x3F};

std::uint8_t u8(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }

struct Asker {
    DeviceSpec device;
    std::vector<Exchange> all;

    const Exchange& ask(Exchange e) {
        send(device, e);
        all.push_back(std::move(e));
        return all.back();
    }
};

void askInquiry(Asker& a) {
    a.ask(query({0x12, 0x00, 0x00, 0x00, 0x00, 0x00}, 3, 2));
    const Exchange& list = a.ask(query({0x12, 0x01, 0x00, 0x00, 0x00, 0x00}, 3, 2));
    if (!list.good() || list.data.size() < 4) {
        return;
    }
    std::vector<std::uint8_t> pages(list.data.begin() + 4, list.data.end());
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (std::uint8_t page : pages) {
        if (page != 0x00) {
            a.ask(query({0x12, 0x01, page, 0x00, 0x00, 0x00}, 3, 2));
        }
    }
}

void askModePages(Asker& a) {
    for (unsigned control = 0; control < 3; ++control) {
        for (std::uint8_t page : PAGES) {
            const std::uint8_t byte2 = u8(control << 6 | page);
            a.ask(query({0x5A, 0x00, byte2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 2));
            a.ask(query({0x5A, 0x08, byte2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 2));
            a.ask(query({0x1A, 0x00, byte2, 0x00, 0x00, 0x00}, 4, 1));
        }
    }
}

void askConfiguration(Asker& a) {
    const Exchange& all = a.ask(query({0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 2));
    std::vector<unsigned> features;
    for (std::size_t at = 8; all.good() && at + 4 <= all.data.size(); at += 4u + all.data[at + 3]) {
        const unsigned code = mmc::be16(&all.data[at]);
        if (std::find(features.begin(), features.end(), code) == features.end() && features.size() < MAX_FEATURES) {
            features.push_back(code);
        }
    }
    a.ask(query({0x46, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 2));
    for (unsigned f : features) {
        Exchange feature = query({0x46, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 2);
        mmc::putBe16(&feature.cdb[2], f);
        a.ask(std::move(feature));
    }
}

Exchange toc(unsigned msf, unsigned format, unsigned number, unsigned byte9 = 0) {
    return query({0x43, u8(msf), u8(format), 0x00, 0x00, 0x00, u8(number), 0x00, 0x00, u8(byte9)}, 7, 2);
}

void askToc(Asker& a) {
    for (unsigned msf : {0u, 2u}) {
        for (unsigned format = 0; format <= 5; ++format) {
            a.ask(toc(msf, format, 0));
        }
        a.ask(toc(msf, 2, 1));        // the full TOC from session 1
        a.ask(toc(msf, 0, 0, 0x40));  // the older format field: session information
        a.ask(toc(msf, 0, 0, 0x80));  // and the full TOC
    }
    const Exchange* first = find(a.all, {0x43, 0x00, 0x00});
    if (first == nullptr) {
        return;
    }
    std::vector<int> numbers = trackNumbers(*first);
    numbers.push_back(0xAA);
    for (unsigned msf : {0u, 2u}) {
        for (int n : numbers) {
            a.ask(toc(msf, 0, static_cast<unsigned>(n)));
        }
    }
}

void askDiscAndTracks(Asker& a) {
    Exchange capacity = query({0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -1, 0);
    capacity.transfer = 8;
    a.ask(std::move(capacity));
    a.ask(query({0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 2));
    const Exchange* first = find(a.all, {0x43, 0x00, 0x00});
    const std::vector<int> numbers = first == nullptr ? std::vector<int>{} : trackNumbers(*first);
    for (int n : numbers) {
        a.ask(query({0x52, 0x01, 0x00, 0x00, 0x00, u8(static_cast<unsigned>(n)), 0x00, 0x00, 0x00, 0x00}, 7, 2));
    }
    for (unsigned msf : {0u, 2u}) {
        Exchange position = query({0x42, u8(msf), 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 2);
        position.replay = Exchange::Replay::position;
        a.ask(std::move(position));
    }
    a.ask(query({0x42, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 7, 2));
    for (int n : numbers) {
        a.ask(query({0x42, 0x00, 0x40, 0x03, 0x00, 0x00, u8(static_cast<unsigned>(n)), 0x00, 0x00, 0x00}, 7, 2));
    }
}

// The read commands a host may send besides READ CD, each once at LBA 0:
// READ(10), READ(12), READ CD MSF (raw with P-W, as READ CD is asked) and
// SEEK(10).
void probeReads(Asker& a) {
    a.ask(probe({0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, mmc::USER_DATA));
    a.ask(probe({0xA8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, mmc::USER_DATA));
    a.ask(probe({0xB9, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x02, 0x01, 0xF8, 0x01, 0x00},
                mmc::RAW_SECTOR + mmc::SUBCHANNEL));
    a.ask(probe({0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0));
}

}  // namespace

const Exchange* find(const std::vector<Exchange>& all, std::initializer_list<std::uint8_t> cdbStart) {
    for (const Exchange& e : all) {
        if (e.good() && e.cdb.size() >= cdbStart.size() && std::equal(cdbStart.begin(), cdbStart.end(), e.cdb.begin())) {
            return &e;
        }
    }
    return nullptr;
}

std::vector<int> trackNumbers(const Exchange& toc) {
    std::vector<int> out;
    for (std::size_t at = 4; at + 8 <= toc.data.size(); at += 8) {
        const int number = toc.data[at + 2];
        if (number >= 1 && number <= 99 && std::find(out.begin(), out.end(), number) == out.end()) {
            out.push_back(number);
        }
    }
    return out;
}

std::vector<Exchange> askDrive(DeviceSpec device) {
    Asker a{device, {}};
    askInquiry(a);
    askModePages(a);
    askConfiguration(a);
    askToc(a);
    askDiscAndTracks(a);
    probeReads(a);
    return std::move(a.all);
}

}  // namespace drivetwin
