#include "chd_libraries.h"

#if VDRIVE_CHD

#include <dlfcn.h>

#include "library_symbols.h"

namespace virtual_drive {

namespace {

// Opens a library by its shared object name; null with the loader's reason.
void* load(const char* name, std::string& error) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = std::string(name) + " cannot be loaded" + (reason != nullptr ? std::string(": ") + reason : "");
    }
    return library;
}

// As bindSymbol, with the first missing function named in error.
template <class Function>
bool bind(void* library, const char* libraryName, const char* name, Function& out, std::string& error) {
    if (bindSymbol(library, name, out)) return true;
    if (error.empty()) error = std::string(libraryName) + " has no " + name;
    return false;
}

struct Loaded {
    ChdLibraries calls;
    std::string error;
    bool ready = false;
};

Loaded loadAll() {
    Loaded l;
    ChdLibraries& c = l.calls;
    std::string& e = l.error;
    void* z = load(VDRIVE_ZLIB_LIBRARY, e);
    void* lzma = z != nullptr ? load(VDRIVE_LZMA_LIBRARY, e) : nullptr;
    void* zstd = lzma != nullptr ? load(VDRIVE_ZSTD_LIBRARY, e) : nullptr;
    if (zstd == nullptr) {
        return l;
    }
    const char* zName = VDRIVE_ZLIB_LIBRARY;
    const char* lzmaName = VDRIVE_LZMA_LIBRARY;
    const char* zstdName = VDRIVE_ZSTD_LIBRARY;
    // Each bound in turn, so that the first one missing is named.
    bool ok = bind(z, zName, "inflateInit2_", c.zInflateInit, e);
    ok = ok && bind(z, zName, "inflateReset", c.zInflateReset, e);
    ok = ok && bind(z, zName, "inflate", c.zInflate, e);
    ok = ok && bind(z, zName, "inflateEnd", c.zInflateEnd, e);
    ok = ok && bind(z, zName, "crc32", c.zCrc32, e);
    ok = ok && bind(lzma, lzmaName, "lzma_lzma_preset", c.lzmaPreset, e);
    ok = ok && bind(lzma, lzmaName, "lzma_raw_decoder", c.lzmaRawDecoder, e);
    ok = ok && bind(lzma, lzmaName, "lzma_code", c.lzmaCode, e);
    ok = ok && bind(lzma, lzmaName, "lzma_end", c.lzmaEnd, e);
    ok = ok && bind(zstd, zstdName, "ZSTD_createDCtx", c.zstdCreate, e);
    ok = ok && bind(zstd, zstdName, "ZSTD_freeDCtx", c.zstdFree, e);
    ok = ok && bind(zstd, zstdName, "ZSTD_decompressDCtx", c.zstdDecompress, e);
    ok = ok && bind(zstd, zstdName, "ZSTD_isError", c.zstdIsError, e);
    l.ready = ok;
    return l;
}

}  // namespace

const ChdLibraries* chdLibraries(std::string& error) {
    static const Loaded loaded = loadAll();
    if (!loaded.ready) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}

}  // namespace virtual_drive

#endif
