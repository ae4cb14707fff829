#include <cstdio>

#include "discbrowser/discbrowser.h"
#include "standard_options/standard_options.h"

int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "discbrowser", DISCBROWSER_USAGE, stdout)) return *status;
    return discbrowserMain(argc, argv);
}
