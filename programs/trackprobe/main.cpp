#include <cstdio>

#include "trackprobe/trackprobe.h"

int main(int argc, char** argv) { return trackprobe::run(argc, argv, stdout, stderr); }
