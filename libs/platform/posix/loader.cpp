// The loader: "NAME.DLL" is looked up as libname.so beside the running
// program, then in the folder where an installed kit keeps the manager,
// relative to the program (CDKIT_MANAGER_DIR_FROM_PROGRAM, "../lib/cdkit" in
// the usual layout), then in that folder by the full path the kit was built
// to be installed at (CDKIT_MANAGER_INSTALL_DIR, so that a program of one's
// own, built on the installed library, finds the installed manager wherever
// the program lies), then on the system's library path, which for a program
// built by the kit's CMake package or cdkit.pc holds the installed manager's
// folder (its run path), wherever the kit was installed. A library that
// exports "PlatformBind" receives the process's events and clock.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handles.h"
#include "mmc/ascii.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "seams.h"

namespace platform {
namespace {

struct Module {
    void* library = nullptr;  // dlopen handle
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Module*> loaded;
    // Every module ever handed out stays valid, as a loaded library does.
    std::vector<std::unique_ptr<Module>> modules;
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// "WNASPI32.DLL" -> "libwnaspi32.so"
std::string sharedObjectName(const std::string& fileName) {
    std::string base = mmc::lowerCase(fileName);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    return "lib" + base + ".so";
}

std::string programDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return {};
    *slash = '\0';
    return path;
}

BOOL setEventService(HANDLE event) { return SetEvent(event); }

const PlatformServices services = {sizeof(PlatformServices), setEventService, startTimer, cancelTimer, nowMs};

#ifndef CDKIT_MANAGER_DIR_FROM_PROGRAM
#define CDKIT_MANAGER_DIR_FROM_PROGRAM "../lib/cdkit"
#endif
#ifndef CDKIT_MANAGER_INSTALL_DIR
#define CDKIT_MANAGER_INSTALL_DIR "/usr/local/lib/cdkit"
#endif

void* openLibrary(const std::string& soName) {
    const std::string folder = programDirectory();
    if (!folder.empty()) {
        const std::string installed = folder + "/" CDKIT_MANAGER_DIR_FROM_PROGRAM "/" + soName;
        for (const std::string& path : {folder + "/" + soName, installed}) {
            if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
        }
    }
    const std::string atInstall = CDKIT_MANAGER_INSTALL_DIR "/" + soName;
    if (void* library = dlopen(atInstall.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    return dlopen(soName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

}  // namespace platform

namespace platform::posix {

HMODULE LoadLibraryA(LPCSTR fileName) {
    using namespace platform;
    if (fileName == nullptr) return nullptr;
    if (const detail::Seams* s = detail::seams()) {
        HMODULE module = nullptr;
        if (s->loadModule(fileName, module)) return module;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const std::string key = mmc::lowerCase(fileName);
    if (auto it = r.loaded.find(key); it != r.loaded.end()) return it->second;

    void* library = openLibrary(sharedObjectName(fileName));
    if (library == nullptr) {
        detail::setLastError(126);  // the module could not be found
        return nullptr;
    }
    if (void* bind = dlsym(library, "PlatformBind")) {
        PlatformBindFn bindFn = nullptr;
        std::memcpy(&bindFn, &bind, sizeof bindFn);
        bindFn(&services);
    }
    Module* module = r.modules.emplace_back(std::make_unique<Module>()).get();
    module->library = library;
    r.loaded[key] = module;
    return module;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR procName) {
    auto* module = static_cast<platform::Module*>(handle);
    if (module == nullptr || procName == nullptr) return nullptr;
    if (const platform::detail::Seams* s = platform::detail::seams()) {
        FARPROC proc = nullptr;
        if (s->procAddress(handle, procName, proc)) return proc;
    }
    void* symbol = dlsym(module->library, procName);
    FARPROC proc = nullptr;
    if (symbol != nullptr) std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

}  // namespace platform::posix
