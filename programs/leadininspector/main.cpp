#include <cstdio>

#include "leadininspector/leadininspector.h"

int main(int argc, char** argv) { return leadininspector::run(argc, argv, stdout, stderr); }
