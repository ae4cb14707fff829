#include <cstdio>

#include "leadininspector/leadininspector.h"
#include "standard_options/standard_options.h"

int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "leadininspector", leadininspector::USAGE, stdout))
        return *status;
    return leadininspector::run(argc, argv, stdout, stderr);
}
