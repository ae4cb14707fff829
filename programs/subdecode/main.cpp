#include <cstdio>

#include "subdecode/subdecode.h"

// Arguments are ignored: the dump is always "sector.sub" in the working folder.
int main() { return subdecode::run(subdecode::SUBCHANNEL_FILE, stdout); }
