#include "flac_library.h"

#if VDRIVE_FLAC

#include <dlfcn.h>

namespace virtual_drive {

namespace {

template <class Function>
bool bind(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

}  // namespace

const FlacLibrary* flacLibrary() {
    static const FlacLibrary* loaded = []() -> const FlacLibrary* {
        void* library = dlopen(VDRIVE_FLAC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        static FlacLibrary f;
        if (library == nullptr || !bind(library, "FLAC__stream_decoder_new", f.decoderNew) ||
            !bind(library, "FLAC__stream_decoder_delete", f.decoderDelete) ||
            !bind(library, "FLAC__stream_decoder_init_file", f.initFile) ||
            !bind(library, "FLAC__stream_decoder_init_stream", f.initStream) ||
            !bind(library, "FLAC__stream_decoder_finish", f.finish) ||
            !bind(library, "FLAC__stream_decoder_process_until_end_of_metadata", f.processMetadata) ||
            !bind(library, "FLAC__stream_decoder_process_single", f.processSingle) ||
            !bind(library, "FLAC__stream_decoder_get_state", f.getState) ||
            !bind(library, "FLAC__stream_decoder_get_decode_position", f.decodePosition) ||
            !bind(library, "FLAC__stream_decoder_seek_absolute", f.seekAbsolute) ||
            !bind(library, "FLAC__stream_decoder_flush", f.flush)) {
            return nullptr;
        }
        return &f;
    }();
    return loaded;
}

}  // namespace virtual_drive

#endif
