// Standard input, output and error in binary mode: a program of the kit
// writes "\n" as the one byte it is on every other system, so that its
// output is the same bytes everywhere. Linked into every program on Windows.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

[[maybe_unused]] const bool binaryStreams = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

}  // namespace
