// The volume check: the Standard Identifier of the descriptor that the
// listing modes read first.
#include <cstring>

#include "discbrowser/discbrowser.h"
#include "report.h"

namespace {

constexpr char STANDARD_IDENTIFIER[] = "CD001";
constexpr std::size_t IDENTIFIER_OFFSET = 1;
constexpr std::size_t IDENTIFIER_LENGTH = 5;

}  // namespace

int checkVolume(DeviceSpec /*device*/, int /*startLBA*/, const std::uint8_t* descriptor) {
    const std::uint8_t* identifier = descriptor + IDENTIFIER_OFFSET;
    report::identifier(identifier, IDENTIFIER_LENGTH);
    if (std::memcmp(identifier, STANDARD_IDENTIFIER, IDENTIFIER_LENGTH) == 0) {
        report::identifierAccepted();
        return 1;
    }
    report::identifierRefused(STANDARD_IDENTIFIER);
    return -1;
}
