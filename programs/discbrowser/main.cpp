#include "discbrowser/discbrowser.h"

int main(int argc, char** argv) { return discbrowserMain(argc, argv); }
