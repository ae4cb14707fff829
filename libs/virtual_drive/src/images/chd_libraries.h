// The codecs' libraries of CHD images (zlib, liblzma, libzstd), loaded when
// the first CHD is opened, as the FLAC library is: a program that never
// opens a CHD maps and relocates none of them as it starts. Built only with
// their headers (VDRIVE_CHD).
#pragma once

#if VDRIVE_CHD

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <string>

namespace virtual_drive {

// The calls the CHD reader makes. Named apart from the libraries' own names,
// some of which are macros (inflateInit2).
struct ChdLibraries {
    decltype(&inflateInit2_) zInflateInit = nullptr;
    decltype(&inflateReset) zInflateReset = nullptr;
    decltype(&inflate) zInflate = nullptr;
    decltype(&inflateEnd) zInflateEnd = nullptr;
    decltype(&crc32) zCrc32 = nullptr;
    decltype(&lzma_lzma_preset) lzmaPreset = nullptr;
    decltype(&lzma_raw_decoder) lzmaRawDecoder = nullptr;
    decltype(&lzma_code) lzmaCode = nullptr;
    decltype(&lzma_end) lzmaEnd = nullptr;
    decltype(&ZSTD_createDCtx) zstdCreate = nullptr;
    decltype(&ZSTD_freeDCtx) zstdFree = nullptr;
    decltype(&ZSTD_decompressDCtx) zstdDecompress = nullptr;
    decltype(&ZSTD_isError) zstdIsError = nullptr;
};

// The three libraries, loaded at the first call; null when one cannot be
// loaded or lacks a call, with error saying which (the same at every call).
const ChdLibraries* chdLibraries(std::string& error);

}  // namespace virtual_drive

#endif
