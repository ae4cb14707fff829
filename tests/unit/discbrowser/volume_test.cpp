/*
 * Exercises checkVolume and listTracks through the text they print and the status they return, 1
 * for success and -1 for failure. The volume checks hand a descriptor straight from memory, while
 * the track tests first store a raw reply in the fake drive's toc, which listTracks then fetches
 * and prints. That drive is shared by the tests, so each track test resets it before setting up
 * its own reply.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "capture.h"
#include "discbrowser/discbrowser.h"
#include "fake_drive.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(VolumeCheck, StandardIdentifierCD001Passes) {
    Bytes descriptor(4096, 0);
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and C and D are hex digits.
    std::memcpy(descriptor.data(), "\x01" "CD001\x01", 7);
    char device[] = "1.0";
    const Captured run = captured([&] { return checkVolume(device, 0, descriptor.data()); });
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "Standard Identifier...........CD001\n");
}

TEST(VolumeCheck, OtherBytesAreShownAsTheyAreAndRefused) {
    // Byte 0 (the type, not looked at) and the five identifier bytes.
    const std::string starts[] = {std::string(6, '\0'), "\x01" "cd001", "\x01" "CD%s1", "\x02" "CDW02", "\xFF" "CD00\n"};
    // The zero bytes and "%s" must come out unchanged, which fails if the identifier is printed as
    // a C string or used as a format.
    for (const std::string& start : starts) {
        Bytes descriptor(2048, 0);
        std::memcpy(descriptor.data(), start.data(), start.size());
        char device[] = "1.0";
        const Captured run = captured([&] { return checkVolume(device, 0, descriptor.data()); });
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.out, "Standard Identifier..........." + start.substr(1) + " (NOT \"CD001\"!)\a\n");
    }
}

// A READ TOC/PMA/ATIP format 0 reply: the header and one 8-byte descriptor
// per (track number, start LBA).
Bytes tocReply(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& tracks) {
    // The length field doesn't count its own two bytes: two descriptors give 2 + 16 = 18 in a
    // reply of 20 bytes.
    const std::size_t dataLength = 2 + 8 * tracks.size();
    // The last track number comes from the entry before the final one, as callers put the lead-out
    // (AAh) last; the first track number is always 1.
    Bytes reply{static_cast<std::uint8_t>(dataLength >> 8), static_cast<std::uint8_t>(dataLength), 1,
                tracks.size() > 1 ? tracks[tracks.size() - 2].first : std::uint8_t{1}};
    for (const auto& [number, start] : tracks) {
        // The start is stored big-endian, so 1234 (4D2h) becomes 0, 0, 04h, D2h.
        const Bytes descriptor{0,
                               0x14,
                               number,
                               0,
                               static_cast<std::uint8_t>(start >> 24),
                               static_cast<std::uint8_t>(start >> 16),
                               static_cast<std::uint8_t>(start >> 8),
                               static_cast<std::uint8_t>(start)};
        reply.insert(reply.end(), descriptor.begin(), descriptor.end());
    }
    return reply;
}

constexpr char TRACK_HEADING[] = "track  StartLBA\n---------------\n";

TEST(TrackList, SingleTrackDiscShowsTrackOneAndTheLeadOut) {
    fake::reset();
    fake::drive().toc = tocReply({{1, 0}, {0xAA, 1234}});
    char device[] = "1.0";
    const Captured run = captured([&] { return listTracks(device); });
    EXPECT_EQ(run.out, std::string(TRACK_HEADING) +
                           "  1           0\n"
                           " AA        1234\n");
    EXPECT_EQ(fake::drive().log, (std::vector<std::string>{"toc 1.0 0"}));
    EXPECT_EQ(run.result, 1);
}

TEST(TrackList, TrackNumbersInHexadecimalAndStartsAsSignedNumbers) {
    fake::reset();
    // 99 is 63h, and FFFFFF6Ah is 150 below 2^32, hence -150.
    fake::drive().toc = tocReply({{9, 900}, {10, 1000}, {16, 1600}, {99, 0x7FFFFFFF}, {0xAA, 0xFFFFFF6A}});
    char device[] = "1.0";
    const Captured run = captured([&] { return listTracks(device); });
    EXPECT_EQ(run.out, std::string(TRACK_HEADING) +
                           "  9         900\n"
                           "  A        1000\n"
                           " 10        1600\n"
                           " 63  2147483647\n"
                           " AA        -150\n");
}

TEST(TrackList, FailedCommandLeavesOnlyTheHeadingAndFails) {
    fake::reset();
    // No toc is set after the reset, so the command has nothing to answer with.
    char device[] = "1.0";
    const Captured run = captured([&] { return listTracks(device); });
    EXPECT_EQ(run.out, TRACK_HEADING);
    EXPECT_EQ(run.result, -1);
}

TEST(TrackList, ListingDeviceTextListsOnceAndShowsTheHeading) {
    fake::reset();
    char device[] = "?";
    const Captured run = captured([&] { return listTracks(device); });
    EXPECT_EQ(run.out, TRACK_HEADING);
    EXPECT_EQ(run.result, -1);  // no table of contents was read
    // One listing and no toc command: unlike readSector, which lists on each of its five tries,
    // listTracks doesn't retry here.
    EXPECT_EQ(fake::drive().log, (std::vector<std::string>{"listing"}));
}

TEST(TrackList, DescriptorsStopAtTheEndOfTheReplyBuffer) {
    fake::reset();
    Bytes reply(4096, 0);
    reply[0] = 0xFF;  // a TOC Data Length far beyond the 4096-byte buffer
    reply[1] = 0xFF;
    // Track number 1 goes into each descriptor that fits whole; the last starts at 4084 and leaves
    // four bytes over.
    for (std::size_t at = 4; at + 8 <= reply.size(); at += 8) {
        reply[at + 2] = 0x01;
    }
    fake::drive().toc = reply;
    char device[] = "1.0";
    const std::string out = captured([&] { return listTracks(device); }).out;
    // Rows have a fixed width of 16 characters, so the length after the heading gives their
    // number: 4092 / 8 rounds down to 511.
    const std::size_t rows = (out.size() - std::strlen(TRACK_HEADING)) / std::strlen("  1           0\n");
    EXPECT_EQ(rows, (4096u - 4u) / 8u);
}

}  // namespace
