#include <cstdio>

#include "standard_options/standard_options.h"
#include "subdecode/subdecode.h"

namespace {

constexpr const char* USAGE =
    "USAGE:\tsubdecode   prints sector.sub of the working folder as the\n"
    "\t            subchannels P to W, one record after another\n\n";

}  // namespace

// Other arguments are ignored: the dump is always "sector.sub" in the working
// folder.
int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "subdecode", USAGE, stdout)) return *status;
    return subdecode::run(subdecode::SUBCHANNEL_FILE, stdout, stderr);
}
