#include <gtest/gtest.h>

#include <filesystem>

#include "capture.h"
#include "discbrowser/discbrowser.h"
#include "fake_drive.h"
#include "iso_image.h"
#include "platform/test_seams.h"

namespace {

// The banner and the dedication, the dedication's Cyrillic letters in code
// page 866 (А-П 80h-8Fh, а-п A0h-AFh, р-я E0h-EFh).
const std::string BANNER = std::string("DISCBROWSER'ed for SCSI/IDE CD-ROM by Varnhold\n") +
                           "* * \xe1\xaf\xa5\xe6\xa8\xa0\xab\xec\xad\xae \xa4\xab\xef "
                           "\xa6\xe3\xe0\xad\xa0\xab\xa0 \x87\xa5\xab\xac\xa0\xe0 * *\n\n";

constexpr char USAGE[] =
    "USAGE:\t\"discbrowser.exe CD\"                          for display TOC\n"
    "\t\"discbrowser.exe CD start_LBA [-Juliet]\"      for dir'ed\n"
    "\t\"discbrowser.exe CD file_name start_LBA size\" for dir'ed\n\n"
    "\tCD      - is adapterID.targetID or \\\\.\\X:\n"
    "\t-Juliet - select Joliet file system\n\n";

class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        platform::useVirtualTime();
        iso::Node root = iso::directory("", {iso::file("F;1", iso::Bytes(3, 'f'), u"f")});
        fake::drive().putImage(iso::build(root, true).image);
    }
    void TearDown() override { platform::useRealTime(); }

    Captured run(std::vector<std::string> args) {
        char program[] = "discbrowser";
        std::vector<char*> argv{program};
        for (std::string& a : args) argv.push_back(a.data());
        Captured result = captured([&] { return discbrowserMain(static_cast<int>(argv.size()), argv.data()); });
        device.clear();
        if (argv.size() > 1) device.append(argv[1]);
        return result;
    }
    std::string device;  // the device text as the run left it
};

TEST_F(CommandLine, NoArgumentsPrintUsageAndListTheDevices) {
    const Captured r = run({});
    EXPECT_EQ(r.out, BANNER + "       SCSI_INQUITY via ASPI32\n" + std::string(37, '-') + "\n");
    EXPECT_EQ(r.err, USAGE);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(fake::drive().log, (std::vector<std::string>{"listing"}));
}

TEST_F(CommandLine, FiveOrMoreArgumentsPrintOnlyTheBanner) {
    for (std::size_t count : {5u, 6u, 9u}) {
        const Captured r = run(std::vector<std::string>(count, "1.0"));
        EXPECT_EQ(r.out, BANNER);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.result, 0);
    }
    EXPECT_TRUE(fake::drive().log.empty());
}

TEST_F(CommandLine, OptionSelectsJolietOnlyWhenItContainsJoliet) {
    struct Case {
        std::vector<std::string> args;
        int descriptor;
    } cases[] = {
        {{"1.0", "0"}, 16},
        {{"1.0", "0", "-Juliet"}, 16},
        {{"1.0", "0", "-joliet"}, 16},
        {{"1.0", "0", "-Joliet"}, 17},
        {{"1.0", "0", "xJolietx"}, 17},
    };
    for (const Case& c : cases) {
        fake::drive().log.clear();
        const Captured r = run(c.args);
        EXPECT_EQ(r.result, 0);
        ASSERT_GE(fake::drive().log.size(), 2u);
        EXPECT_EQ(fake::drive().log[0], "read 1.0 16");  // the volume check reads the primary one
        EXPECT_EQ(fake::drive().log[1], "read 1.0 " + std::to_string(c.descriptor));
        EXPECT_EQ(r.out.substr(0, BANNER.size() + 36), BANNER + "Standard Identifier...........CD001\n");
    }
}

TEST_F(CommandLine, NumbersWithSpaceAndSignAreRead) {
    for (const auto& [text, read] : {std::pair{" +0", "read 1.0 16"}, {"  -16", "read 1.0 0"}, {"4", "read 1.0 20"}}) {
        fake::drive().log.clear();
        run({"1.0", text});
        ASSERT_FALSE(fake::drive().log.empty()) << text;
        EXPECT_EQ(fake::drive().log.at(0), read) << text;
    }
}

// Text that is no number is refused with the usage before anything is read
// (a listing) or made (an extraction).
TEST_F(CommandLine, TextThatIsNoNumberIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string what;
        std::string text;
    } cases[] = {
        {{"1.0", "abc"}, "start_LBA", "abc"},         {{"1.0", ""}, "start_LBA", ""},
        {{"1.0", "0x10"}, "start_LBA", "0x10"},       {{"1.0", "  -16xyz"}, "start_LBA", "  -16xyz"},
        {{"1.0", "16 "}, "start_LBA", "16 "},         {{"1.0", "out", "1x", "5"}, "start_LBA", "1x"},
        {{"1.0", "out", "20", "abc"}, "size", "abc"}, {{"1.0", "out", "20", "5k"}, "size", "5k"},
    };
    for (const Case& c : cases) {
        fake::drive().log.clear();
        std::filesystem::remove("out");
        const Captured r = run(c.args);
        EXPECT_EQ(r.result, 1) << c.text;
        EXPECT_EQ(r.out, BANNER) << c.text;
        EXPECT_EQ(r.err, "-ERR: " + c.what + " \"" + c.text + "\" is not a number, nothing done\a\n" + USAGE) << c.text;
        EXPECT_TRUE(fake::drive().log.empty()) << c.text;
        EXPECT_FALSE(std::filesystem::exists("out")) << c.text;
    }
}

TEST_F(CommandLine, ExitStatusTellsFailureFromSuccess) {
    fake::drive().sectors[216] = std::vector<std::uint8_t>(2048, 0);  // no CD001 at 200 + 16
    EXPECT_EQ(run({"1.0", "200"}).result, 1);                         // volume check fails
    EXPECT_EQ(run({"1.0", "300"}).result, 1);                         // descriptor unreadable
    EXPECT_EQ(run({"1.0", "0", "Joliet"}).result, 0);
    fake::drive().unreadable.insert(17);
    EXPECT_EQ(run({"1.0", "0", "Joliet"}).result, 1);  // Joliet descriptor unreadable
    EXPECT_EQ(run({"1.0"}).result, 1);                 // track list: READ TOC fails
    fake::drive().toc = {0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0xAA, 0, 0, 0, 0, 10};
    EXPECT_EQ(run({"1.0"}).result, 0);  // track list read
}

TEST_F(CommandLine, FailedVolumeCheckStopsTheListing) {
    fake::drive().sectors[216] = std::vector<std::uint8_t>(2048, 0);
    const Captured r = run({"1.0", "200"});
    EXPECT_EQ(r.out, BANNER + "Standard Identifier..........." + std::string(5, '\0') + " (NOT \"CD001\"!)\a\n");
    EXPECT_EQ(fake::drive().reads(), 1);
}

TEST_F(CommandLine, UnreadableDescriptorEndsSilently) {
    const Captured r = run({"1.0", "300"});
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(platform::pauseLog().size(), 5u);
}

TEST_F(CommandLine, VendorTextIsRewrittenOnceAndServesTheWholeRun) {
    const Captured r = run({"TEAC", "0"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(device, "1.0");
    const auto& log = fake::drive().log;
    EXPECT_EQ(std::count(log.begin(), log.end(), "search TEAC"), 1);
    EXPECT_EQ(log.front(), "search TEAC");
    EXPECT_TRUE(
        std::all_of(log.begin() + 1, log.end(), [](const std::string& l) { return l.rfind("read 1.0 ", 0) == 0; }));
}

TEST_F(CommandLine, ExtractionExitStatusAndRefusals) {
    const std::string dir = testing::TempDir();
    const std::string target = dir + "/discbrowser-cli-" + std::to_string(::getpid());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        bool created;
    } cases[] = {
        {{"1.0", target, "21", "3"}, 0, "", true},  // F;1 lies at 21
        {{"1.0", target, "25", "0"}, 0, "", true},
        {{"1.0", target, "9999", "3"}, 1, "", true},
        {{"1.0", target, "25", "-3"}, 1, "-ERR: size is negative, nothing extracted\a\n", false},
        {{"1.0", target, "25", "-99999999999"}, 1, "-ERR: size is negative, nothing extracted\a\n", false},
        {{"1.0", target, "25", "2147483648"}, 1, "-ERR: size out of range (0 to 2147483647), nothing done\a\n", false},
        {{"1.0", target, "4294967296", "3"},
         1,
         "-ERR: start_LBA out of range (-2147483648 to 2147483647), nothing done\a\n",
         false},
        {{"1.0", target, "-2147483649", "3"},
         1,
         "-ERR: start_LBA out of range (-2147483648 to 2147483647), nothing done\a\n",
         false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(target);
        fake::drive().log.clear();
        const Captured r = run(c.args);
        EXPECT_EQ(r.result, c.status) << c.args[3];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(std::filesystem::exists(target), c.created) << c.args[2] << " " << c.args[3];
    }
    std::filesystem::remove(target);
}

TEST_F(CommandLine, ListingStartOutsideTheRangeIsRefused) {
    const Captured r = run({"1.0", "99999999999"});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, "-ERR: start_LBA out of range (-2147483648 to 2147483647), nothing done\a\n");
    EXPECT_TRUE(fake::drive().log.empty());
}

}  // namespace
