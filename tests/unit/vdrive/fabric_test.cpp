// Which process serves a drive: one that holds its ring, unless it is
// ending (killed, or its main thread gone), as a killed server may still
// hold the ring while a system call of it waits on the kernel.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fabric.h"

namespace {

TEST(ProcessEnding, ARunningProcessIsNotAKilledOneIs) {
    EXPECT_FALSE(vdrive_server::processEnding(static_cast<int>(getpid())));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    EXPECT_FALSE(vdrive_server::processEnding(child));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    siginfo_t info{};
    // Until it is reaped the child stays a zombie: its main thread is gone.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(vdrive_server::processEnding(child));
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
}

}  // namespace
