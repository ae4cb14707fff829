#include <cstdio>

#include "barcodeprobe/barcodeprobe.h"

int main(int argc, char** argv) { return barcodeprobe::run(argc, argv, stdout, stderr); }
