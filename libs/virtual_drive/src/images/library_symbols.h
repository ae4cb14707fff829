// A function of a library loaded at run time (dlopen), bound by its name.
#pragma once

#include <dlfcn.h>

namespace virtual_drive {

// Sets out to the library's function of that name; false when it has none.
template <class Function>
bool bindSymbol(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

}  // namespace virtual_drive
