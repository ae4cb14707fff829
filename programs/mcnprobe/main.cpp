#include <cstdio>

#include "mcnprobe/mcnprobe.h"

// Arguments are ignored: the drive is always the one "TEAC" finds.
int main() { return mcnprobe::run(stdout); }
