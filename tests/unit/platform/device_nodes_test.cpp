#include "device_nodes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace {

using platform::detail::NodeDescriptor;
using platform::detail::openNode;

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// The first block device node this machine lets the test open (a loop
// device serves: the layer never sends it a command here).
std::string openableBlockNode() {
    for (int n = 0; n < 8; ++n) {
        const std::string path = "/dev/loop" + std::to_string(n);
        struct stat info{};
        if (stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) continue;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        close(fd);
        return path;
    }
    return {};
}

TEST(DeviceNodes, BlockNodeIsOpenedOnceAndKeptForTheProcess) {
    const std::string path = openableBlockNode();
    if (path.empty()) GTEST_SKIP() << "no block device node this user may open";
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const NodeDescriptor first = openNode(path, info);
    const NodeDescriptor second = openNode(path, info);
    ASSERT_GE(first.fd, 0);
    EXPECT_TRUE(first.kept);
    EXPECT_TRUE(second.kept);
    EXPECT_EQ(first.fd, second.fd);  // no second open: the driver checks no medium again
    EXPECT_TRUE(isOpen(first.fd));
}

TEST(DeviceNodes, CharacterNodeIsOpenedForEachCommand) {
    struct stat info{};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    const NodeDescriptor first = openNode("/dev/null", info);
    ASSERT_GE(first.fd, 0);
    EXPECT_FALSE(first.kept);
    const NodeDescriptor second = openNode("/dev/null", info);
    ASSERT_GE(second.fd, 0);
    EXPECT_FALSE(second.kept);
    EXPECT_NE(first.fd, second.fd);  // each command its own descriptor (sg's reserve buffer)
    close(first.fd);
    close(second.fd);
}

TEST(DeviceNodes, MissingNodeGivesNoDescriptor) {
    struct stat info{};
    info.st_mode = S_IFBLK;
    info.st_rdev = makedev(259, 999);
    const NodeDescriptor node = openNode("/nonexistent/sr9", info);
    EXPECT_LT(node.fd, 0);
    EXPECT_FALSE(node.kept);
}

}  // namespace
