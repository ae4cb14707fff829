// The FLAC library's decoder calls, loaded when first needed: the kit's
// programs carry the virtual drive and link nothing but the standard
// library and the system's loader. Built only with the library's header
// (VDRIVE_FLAC).
#pragma once

#if VDRIVE_FLAC

#include <FLAC/stream_decoder.h>

namespace virtual_drive {

struct FlacLibrary {
    decltype(&FLAC__stream_decoder_new) decoderNew = nullptr;
    decltype(&FLAC__stream_decoder_delete) decoderDelete = nullptr;
    decltype(&FLAC__stream_decoder_init_file) initFile = nullptr;
    decltype(&FLAC__stream_decoder_init_stream) initStream = nullptr;
    decltype(&FLAC__stream_decoder_finish) finish = nullptr;
    decltype(&FLAC__stream_decoder_process_until_end_of_metadata) processMetadata = nullptr;
    decltype(&FLAC__stream_decoder_process_single) processSingle = nullptr;
    decltype(&FLAC__stream_decoder_get_state) getState = nullptr;
    decltype(&FLAC__stream_decoder_get_decode_position) decodePosition = nullptr;
    decltype(&FLAC__stream_decoder_seek_absolute) seekAbsolute = nullptr;
    decltype(&FLAC__stream_decoder_flush) flush = nullptr;
};

// The library, or null when it cannot be loaded (not installed).
const FlacLibrary* flacLibrary();

}  // namespace virtual_drive

#endif
