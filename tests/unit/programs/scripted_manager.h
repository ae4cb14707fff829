// A scripted ASPI manager served in-process behind the name "WNASPI32.DLL":
// it records every command the programs send and answers as the test says.
// One drive answers INQUIRY at 1.0 with a TEAC identity; every other address
// has no device. Requests complete at once, inside SendASPI32Command.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace scripted {

struct Command {
    int adapter = 0;
    int target = 0;
    std::vector<std::uint8_t> cdb;
    std::uint32_t dataLength = 0;
    std::uint8_t flags = 0;
    bool withSense = false;  // the transport's sense area was handed in
};

struct Answer {
    std::uint8_t status = 0x01;  // SS_COMP
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 14> sense{};
};

using Responder = std::function<Answer(const Command&)>;

// Installs the manager (once per process), forgets earlier commands and sets
// the responder for every command to 1.0 but INQUIRY.
void reset(Responder responder);

// Every command sent since the last reset, INQUIRY included.
const std::vector<Command>& commands();

// The commands with the given operation code.
std::vector<Command> commandsWith(std::uint8_t opcode);

std::vector<std::uint8_t> bytes(std::initializer_list<int> values);

// What a program printed and its exit status.
struct Outcome {
    std::string out;
    std::string err;
    int status;
};

using Program = std::function<int(int argc, char** argv, std::FILE* out, std::FILE* err)>;

// Runs a program's whole run function with the given command line.
Outcome runProgram(const Program& program, std::vector<std::string> arguments);

// A file that stands in for standard output or error.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::FILE* file() const { return file_; }
    std::string text() const;

private:
    std::FILE* file_;
};

// Runs each test in a fresh working folder, for the dump files.
using TempFolder = cdkit_test::WorkingFolder;

std::vector<std::uint8_t> readFile(const std::string& path);

}  // namespace scripted
