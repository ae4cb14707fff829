// The verify pass: the twin, opened by the virtual drive in this process,
// is asked every command the capture recorded and every sector it read, and
// each answer that differs from the drive's is named.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "drivetwin/capture.h"
#include "drivetwin/exchange.h"
#include "drivetwin/layout.h"

namespace drivetwin {

struct TwinCheck {
    std::string openError;           // the loader's message when the twin does not open
    std::vector<std::string> shown;  // the first differences, one line each
    std::size_t differences = 0;     // all of them
    bool agrees() const { return openError.empty() && differences == 0; }
};

// The differences shown in full; the rest are counted.
constexpr std::size_t SHOWN_DIFFERENCES = 20;

TwinCheck verifyTwin(const std::string& driveFile, const std::vector<Exchange>& answers, const DiscLayout& layout,
                     const CaptureState& state, const CaptureFiles& files);

}  // namespace drivetwin
