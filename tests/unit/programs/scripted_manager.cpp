/*
 * Answers the programs' ASPI calls from a function the test supplies and keeps a log of them.
 * reset stores that responder and registers two entry points as a module's exports; a call to
 * SendASPI32Command then lands in sendCommand, which turns the request block into a Command, logs
 * it, picks an answer and writes data, sense and status back. Responder and log sit in one static
 * object shared by the whole process, so a test calls reset before it runs a program. Around this
 * are helpers that run a program with temporary files as its output streams.
 */
#include "scripted_manager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/aspi.h"
#include "platform/test_seams.h"

namespace scripted {
namespace {

constexpr std::uint8_t INQUIRY = 0x12;

struct State {
    Responder responder;
    std::vector<Command> log;
};

State& state() {
    static State instance;
    return instance;
}

Answer inquiryAnswer(const Command& command) {
    if (command.adapter != 1 || command.target != 0) return Answer{SS_NO_DEVICE, {}, {}};
    Answer answer;
    answer.data.assign(56, ' ');
    answer.data[0] = 0x05;  // CD-ROM
    // The additional length counts the bytes after byte 4: 56 - 5 = 51.
    answer.data[4] = 51;
    // Vendor (8 characters), product (16) and revision (4) fill bytes 8 to 35; 28 leaves out the
    // terminating null.
    std::memcpy(answer.data.data() + 8, "TEAC    VIRTUAL CD-ROM  1.00", 28);
    return answer;
}

Command commandOf(const SRB_ExecSCSICmd& srb) {
    Command command;
    command.adapter = srb.SRB_HaId;
    command.target = srb.SRB_Target;
    command.cdb.assign(srb.CDBByte, srb.CDBByte + srb.SRB_CDBLen);
    command.dataLength = srb.SRB_BufLen;
    command.flags = srb.SRB_Flags;
    return command;
}

DWORD WINAPI sendCommand(void* request) {
    auto* header = static_cast<SRB_Header*>(request);
    if (header->SRB_Cmd != SC_EXEC_SCSI_CMD) {
        header->SRB_Status = SS_INVALID_CMD;
        return SS_INVALID_CMD;
    }
    auto* srb = static_cast<SRB_ExecSCSICmd*>(request);
    Command command = commandOf(*srb);
    // Logged before the address is looked at, so commands to absent devices count too.
    state().log.push_back(command);
    Answer answer;
    if (!command.cdb.empty() && command.cdb[0] == INQUIRY)
        answer = inquiryAnswer(command);
    else if (command.adapter != 1 || command.target != 0)
        answer = Answer{SS_NO_DEVICE, {}, {}};
    else
        answer = state().responder(command);
    // The shorter side wins: the 56 INQUIRY bytes sent into a 36-byte buffer are cut to 36.
    const std::size_t length = std::min<std::size_t>(answer.data.size(), srb->SRB_BufLen);
    if (length > 0) std::memcpy(srb->SRB_BufPointer, answer.data.data(), length);
    // Runs for good answers too; an answer without sense clears the 14 bytes.
    std::memcpy(srb->SenseArea, answer.sense.data(), answer.sense.size());
    srb->SRB_Status = answer.status;
    return answer.status;
}

// Status in the second byte, adapter count in the lowest: 1 << 8 | 2 = 0x102.
DWORD WINAPI supportInfo() { return DWORD{SS_COMP} << 8 | 2; }

}  // namespace

void reset(Responder responder) {
    static const platform::ModuleExport exports[] = {
        {"SendASPI32Command", reinterpret_cast<FARPROC>(&sendCommand)},
        {"GetASPI32SupportInfo", reinterpret_cast<FARPROC>(&supportInfo)},
    };
    // The static initialiser runs on the first reset only; later resets just swap the responder
    // and clear the log.
    static const bool registered = [] {
        platform::registerModule("WNASPI32.DLL", exports, std::size(exports));
        return true;
    }();
    (void)registered;
    state().responder = std::move(responder);
    state().log.clear();
}

const std::vector<Command>& commands() { return state().log; }

std::vector<Command> commandsWith(std::uint8_t opcode) {
    std::vector<Command> found;
    for (const Command& command : state().log)
        if (!command.cdb.empty() && command.cdb[0] == opcode) found.push_back(command);
    return found;
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> result;
    for (int value : values) result.push_back(static_cast<std::uint8_t>(value));
    return result;
}

Outcome runProgram(const Program& program, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    // The pointers refer to the by-value arguments, which live until the program returns.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    Capture out, err;
    const int status = program(static_cast<int>(argv.size()), argv.data(), out.file(), err.file());
    return {out.text(), err.text(), status};
}

Capture::Capture() : file_(std::tmpfile()) {}

Capture::~Capture() { std::fclose(file_); }

std::string Capture::text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int ch; (ch = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(ch));
    return text;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace scripted
