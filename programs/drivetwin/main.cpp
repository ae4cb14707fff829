#include <cstdio>

#include "drivetwin/drivetwin.h"

int main(int argc, char** argv) { return drivetwin::run(argc, argv, stdout, stderr); }
