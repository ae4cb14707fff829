// The server's door for vdrive load, eject and detach: a request from this
// process to its own control socket, answered by a handler.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "control.h"

namespace {

using vdrive_server::askServer;
using vdrive_server::ControlSocket;

struct Seen {
    std::string verb;
    int index = -1;
    std::string path;
};

// Sends request and serves it on another thread; the answer, or the error.
std::string exchange(ControlSocket& control, const std::string& request, Seen& seen, bool accept = true) {
    std::thread server([&] {
        // The socket does not block, as the server polls it: wait for the
        // connection first.
        pollfd waiting{control.fd(), POLLIN, 0};
        poll(&waiting, 1, 10000);
        control.serveOne([&](const std::string& verb, int index, const std::string& path, std::string& why) {
            seen = {verb, index, path};
            why = "the tray is locked";
            return accept;
        });
    });
    std::string answer, error;
    const bool reached = askServer(static_cast<int>(getpid()), request, answer, error);
    server.join();
    return reached ? answer : "unreached: " + error;
}

TEST(ControlSocket, CarriesRequestsAndAnswers) {
    ControlSocket control;
    std::string error;
    ASSERT_TRUE(control.open(error)) << error;
    Seen seen;
    if (geteuid() != 0) {
        EXPECT_EQ(exchange(control, "eject 3", seen), "refused only root may change or detach a drive");
        return;
    }
    EXPECT_EQ(exchange(control, "load 2 /data/disc 2.cue", seen), "ok");
    EXPECT_EQ(seen.verb, "load");
    EXPECT_EQ(seen.index, 2);
    EXPECT_EQ(seen.path, "/data/disc 2.cue");
    EXPECT_EQ(exchange(control, "eject 0", seen, false), "refused the tray is locked");
    EXPECT_EQ(seen.verb, "eject");
    EXPECT_EQ(seen.index, 0);
    EXPECT_EQ(exchange(control, "detach 12", seen), "ok");
    EXPECT_EQ(seen.verb, "detach");
    EXPECT_EQ(seen.index, 12);
    EXPECT_EQ(seen.path, "");
    for (const char* bad : {"eject", "eject x", "eject 1 /path", "load 1", "open 1", "load -1 /p", "detach",
                            "detach 1 /path", "detach vdrive1", ""}) {
        seen = {};
        EXPECT_EQ(exchange(control, bad, seen), "refused not a request") << bad;
        EXPECT_EQ(seen.index, -1) << bad;
    }
}

TEST(ControlSocket, NoServerIsNamed) {
    std::string answer, error;
    // No process has pid 0's address: nothing listens there.
    EXPECT_FALSE(askServer(0, "eject 0", answer, error));
    EXPECT_NE(error.find("takes no request"), std::string::npos) << error;
}

}  // namespace
