#include "flac_library.h"

#if VDRIVE_FLAC

#include <dlfcn.h>

#include "library_symbols.h"

namespace virtual_drive {

const FlacLibrary* flacLibrary() {
    static const FlacLibrary* loaded = []() -> const FlacLibrary* {
        void* library = dlopen(VDRIVE_FLAC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        static FlacLibrary f;
        if (library == nullptr || !bindSymbol(library, "FLAC__stream_decoder_new", f.decoderNew) ||
            !bindSymbol(library, "FLAC__stream_decoder_delete", f.decoderDelete) ||
            !bindSymbol(library, "FLAC__stream_decoder_init_file", f.initFile) ||
            !bindSymbol(library, "FLAC__stream_decoder_init_stream", f.initStream) ||
            !bindSymbol(library, "FLAC__stream_decoder_finish", f.finish) ||
            !bindSymbol(library, "FLAC__stream_decoder_process_until_end_of_metadata", f.processMetadata) ||
            !bindSymbol(library, "FLAC__stream_decoder_process_single", f.processSingle) ||
            !bindSymbol(library, "FLAC__stream_decoder_get_state", f.getState) ||
            !bindSymbol(library, "FLAC__stream_decoder_get_decode_position", f.decodePosition) ||
            !bindSymbol(library, "FLAC__stream_decoder_seek_absolute", f.seekAbsolute) ||
            !bindSymbol(library, "FLAC__stream_decoder_flush", f.flush)) {
            return nullptr;
        }
        return &f;
    }();
    return loaded;
}

}  // namespace virtual_drive

#endif
