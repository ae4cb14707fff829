#include <cstdio>

#include "rawgrab/rawgrab.h"

int main(int argc, char** argv) { return rawgrab::run(argc, argv, stdout); }
