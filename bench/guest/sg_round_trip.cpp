// sg_round_trip DEVICE [COUNT]: the round trip of one READ CD (one sector of
// user data at LBA 16) through SG_IO on a SCSI generic node, COUNT times
// (default 200), after 10 untimed ones. Prints one line:
//     DEVICE READ CD 2048 bytes: COUNT calls, mean M us, median D us, min N us, max X us
// Exit status 1 when a call fails. Run inside the vm stage's guest, where it
// times a served drive beside QEMU's emulated one.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

bool readCd(int fd, std::uint8_t* data) {
    std::uint8_t cdb[12] = {0xBE, 0, 0, 0, 0, 16, 0, 0, 1, 0x10, 0, 0};
    std::uint8_t sense[32] = {};
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.cmd_len = sizeof cdb;
    h.cmdp = cdb;
    h.dxfer_len = 2048;
    h.dxferp = data;
    h.mx_sb_len = sizeof sense;
    h.sbp = sense;
    h.timeout = 10000;
    return ioctl(fd, SG_IO, &h) == 0 && h.status == 0 && h.host_status == 0 && (h.driver_status & 0x07) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sg_round_trip DEVICE [COUNT]\n");
        return 2;
    }
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int fd = open(argv[1], O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> data(2048);
    for (int i = 0; i < 10; ++i) {
        if (!readCd(fd, data.data())) {
            std::fprintf(stderr, "%s: READ CD failed\n", argv[1]);
            return 1;
        }
    }
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!readCd(fd, data.data())) {
            std::fprintf(stderr, "%s: READ CD failed\n", argv[1]);
            return 1;
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    close(fd);
    std::sort(us.begin(), us.end());
    const double mean = std::accumulate(us.begin(), us.end(), 0.0) / count;
    std::printf("%s READ CD 2048 bytes: %d calls, mean %.0f us, median %.0f us, min %.0f us, max %.0f us\n", argv[1],
                count, mean, us[us.size() / 2], us.front(), us.back());
    return 0;
}
