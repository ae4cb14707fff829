// Room set aside for an output file: fallocate with FALLOC_FL_KEEP_SIZE on
// Linux, nothing elsewhere.
#include "platform/output_file.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace platform {

void reserveOutput([[maybe_unused]] std::FILE* file, [[maybe_unused]] std::uint64_t bytes) {
#ifdef __linux__
    const int fd = fileno(file);
    struct stat info {};
    if (bytes == 0 || fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    // A refusal changes nothing: the writes find their blocks as they go.
    (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#endif
}

}  // namespace platform
