/*
 * Turns one compressed CHD hunk back into its raw bytes, with an empty string meaning success and
 * any other string describing the problem. HunkDecoder::decode picks the route by codec tag: plain
 * codecs write straight into the caller's buffer, while the CD codecs first fill two scratch
 * buffers, one of sectors and one of sub-channel data, which are then woven together frame by
 * frame. The wrappers for Deflate, LZMA, Zstandard and FLAC live as long as the HunkDecoder and
 * are started afresh for each block. Because decoders and scratch buffers are shared between
 * calls, one HunkDecoder can work on only one hunk at a time.
 */
#include "chd_codecs.h"

#include <cstring>
#include <vector>

#include "chd_libraries.h"
#include "disc/edc_ecc.h"
#include "flac_library.h"
#include "mmc/byte_order.h"
#include "mmc/sector.h"

namespace virtual_drive {

namespace {

constexpr std::uint32_t SECTOR = mmc::RAW_SECTOR;
constexpr std::uint32_t SUB = mmc::SUBCHANNEL;
// 4 marker bytes, 4 bytes of block header and 34 of STREAMINFO make 42. Stream positions from the
// FLAC library include them, so decode takes them off again.
constexpr std::size_t FLAC_HEADER = 42;  // "fLaC" and a STREAMINFO block

// Deflate without a zlib header, as the CHD codecs store it.
class Inflater {
public:
    explicit Inflater(const ChdLibraries& calls) : calls_(calls) {
        // Negative window bits tell zlib to expect raw Deflate with no header or checksum. The
        // version and structure size are passed by hand because the call goes through a function
        // pointer, not through zlib's macro. z_ is zeroed beforehand, which selects zlib's default
        // allocator.
        ready_ = calls_.zInflateInit(&z_, -MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof z_)) == Z_OK;
    }
    ~Inflater() {
        if (ready_) {
            calls_.zInflateEnd(&z_);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    std::string decode(const std::uint8_t* src, std::size_t length, std::uint8_t* out, std::size_t outLength) {
        // The reset drops the state of the previous block, so a failed one does not affect the
        // next, and saves allocating the window again.
        if (!ready_ || calls_.zInflateReset(&z_) != Z_OK) {
            return "zlib cannot start";
        }
        z_.next_in = const_cast<Bytef*>(src);
        z_.avail_in = static_cast<uInt>(length);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(outLength);
        const int status = calls_.zInflate(&z_, Z_FINISH);
        // A full output buffer is what counts as success. zlib may fill it before it has read the
        // end-of-stream code and then report Z_OK or Z_BUF_ERROR, so both pass as long as
        // avail_out is 0. Input left over is not an error.
        if ((status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR) || z_.avail_out != 0) {
            return "its Deflate data is damaged or short";
        }
        return {};
    }

private:
    const ChdLibraries& calls_;
    z_stream z_{};
    bool ready_ = false;
};

// LZMA without a header: the properties the CHD codec always uses (lc 3,
// lp 0, pb 2) and a dictionary as large as a hunk.
class LzmaDecoder {
public:
    LzmaDecoder(const ChdLibraries& calls, std::uint32_t hunkBytes) : calls_(calls) {
        // The preset fills every option, so it has to come before the fields set below, which
        // would otherwise be overwritten.
        calls_.lzmaPreset(&options_, 6);
        options_.dict_size = std::max<std::uint32_t>(hunkBytes, LZMA_DICT_SIZE_MIN);
        options_.lc = 3;
        options_.lp = 0;
        options_.pb = 2;
    }
    ~LzmaDecoder() { calls_.lzmaEnd(&stream_); }
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    std::string decode(const std::uint8_t* src, std::size_t length, std::uint8_t* out, std::size_t outLength) {
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options_}, {LZMA_VLI_UNKNOWN, nullptr}};
        // Starting a raw decoder on a stream already in use replaces the old one, so each block
        // begins clean and the destructor's single lzmaEnd releases what is left. The second
        // filter entry only ends the list.
        if (calls_.lzmaRawDecoder(&stream_, filters) != LZMA_OK) {
            return "liblzma cannot start";
        }
        stream_.next_in = src;
        stream_.avail_in = length;
        stream_.next_out = out;
        stream_.avail_out = outLength;
        while (stream_.avail_out > 0) {
            // The sum of the two counts falls whenever input is read or output written. If it
            // stays the same the decoder is stuck, for example on input cut short, and the loop
            // must end.
            const std::size_t before = stream_.avail_in + stream_.avail_out;
            const lzma_ret status = calls_.lzmaCode(&stream_, LZMA_RUN);
            if (status != LZMA_OK || stream_.avail_in + stream_.avail_out == before) {
                break;
            }
        }
        // The last status is not looked at: a stream end or an error is harmless once the output
        // is full, and a failure if it is not.
        if (stream_.avail_out != 0) {
            return "its LZMA data is damaged or short";
        }
        return {};
    }

private:
    const ChdLibraries& calls_;
    lzma_options_lzma options_{};
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdDecoder {
public:
    explicit ZstdDecoder(const ChdLibraries& calls) : calls_(calls), context_(calls_.zstdCreate()) {}
    ~ZstdDecoder() { calls_.zstdFree(context_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    std::string decode(const std::uint8_t* src, std::size_t length, std::uint8_t* out, std::size_t outLength) {
        if (context_ == nullptr) {
            return "libzstd cannot start";
        }
        const std::size_t done = calls_.zstdDecompress(context_, out, outLength, src, length);
        // The returned value is either a size or an error code in the same type, so both tests are
        // needed; a valid frame that yields fewer bytes than asked for is refused too.
        if (calls_.zstdIsError(done) != 0 || done != outLength) {
            return "its Zstandard data is damaged or short";
        }
        return {};
    }

private:
    // Must stay declared before context_, whose initializer calls through it: members are
    // initialized in order of declaration.
    const ChdLibraries& calls_;
    ZSTD_DCtx* context_;
};

#if VDRIVE_FLAC
// CD audio as the CD FLAC codec stores it: FLAC frames of 16-bit stereo
// without the stream's header, which is made up here so that the library
// takes them; the samples come out big-endian, as the CHD holds audio.
class FlacFrames {
public:
    ~FlacFrames() {
        if (decoder_ != nullptr) {
            flac_->decoderDelete(decoder_);
        }
    }

    // Decodes outLength bytes of samples from src; used is how many bytes
    // of src the frames took.
    std::string decode(const std::uint8_t* src, std::size_t length, std::uint8_t* out, std::size_t outLength,
                       std::size_t& used) {
        flac_ = flacLibrary();
        if (flac_ == nullptr) {
            return "its FLAC audio needs the FLAC library (" VDRIVE_FLAC_LIBRARY "), which is not installed";
        }
        // Created on first use and kept for later hunks; finish below returns it to a state in
        // which initStream can be called again.
        if (decoder_ == nullptr && (decoder_ = flac_->decoderNew()) == nullptr) {
            return "the FLAC decoder cannot start";
        }
        makeHeader(static_cast<std::uint32_t>(outLength));
        src_ = src;
        srcLength_ = length;
        position_ = 0;
        out_ = out;
        outLength_ = outLength;
        written_ = 0;
        failed_ = false;
        // There is no seek callback, so the length and end-of-file callbacks can be left out as
        // well. The tell callback is still needed, since decodePosition fails without it.
        if (flac_->initStream(decoder_, onRead, nullptr, onTell, nullptr, nullptr, onWrite, nullptr, onError, this) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            return "the FLAC decoder cannot start";
        }
        // Each call decodes the header or a frame; a frame holds 16 samples at least.
        const std::size_t steps = outLength / 64 + 4;
        // Stopping as soon as the output is full matters: what follows the last frame is Deflate
        // data for the sub-channel, which the FLAC decoder would report as an error. For 18816
        // bytes of output the limit is 18816 / 64 + 4 = 298 steps.
        for (std::size_t step = 0; step < steps && written_ < outLength_ && !failed_; ++step) {
            if (!flac_->processSingle(decoder_) || flac_->getState(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) {
                break;
            }
        }
        FLAC__uint64 end = 0;
        // The library reads ahead, so position_ may lie beyond the last frame; decodePosition
        // deducts the bytes not yet consumed. It has to be asked before finish, which resets the
        // decoder.
        const bool located = flac_->decodePosition(decoder_, &end);
        flac_->finish(decoder_);
        if (failed_ || written_ != outLength_ || !located || end < FLAC_HEADER || end - FLAC_HEADER > length) {
            return "its FLAC audio is damaged or short";
        }
        // An end of 5042 gives 5000 bytes used, so the sub-channel starts at src + 5000. The
        // checks above keep this subtraction from wrapping and used from passing length.
        used = static_cast<std::size_t>(end - FLAC_HEADER);
        return {};
    }

private:
    // STREAMINFO: the block size the codec uses for a hunk (a quarter of its
    // bytes, halved down to 2048 samples at most), 44100 Hz, 2 channels, 16 bits.
    void makeHeader(std::uint32_t bytes) {
        // Four bytes make one stereo sample. For 18816 bytes: 4704, halved to 2352, halved again
        // to 1176, the first value not above 2048.
        std::uint32_t block = bytes / 4;
        while (block > 2048) {
            block /= 2;
        }
        // The fields left at zero, namely the frame sizes, the total sample count and the MD5 sum,
        // mean "unknown" in FLAC.
        std::memset(header_, 0, sizeof header_);
        std::memcpy(header_, "fLaC", 4);
        header_[4] = 0x80;  // the last metadata block, STREAMINFO
        header_[7] = 34;
        mmc::putBe16(header_ + 8, block);
        mmc::putBe16(header_ + 10, block);
        // sample rate (20 bits), channels - 1 (3 bits), bits - 1 (5 bits)
        const std::uint32_t rate = 44100;
        header_[18] = static_cast<std::uint8_t>(rate >> 12);
        header_[19] = static_cast<std::uint8_t>(rate >> 4);
        // 44100 is 0xAC44, so the three bytes come out as 0x0A, 0xC4 and 0x42: the rate's last
        // four bits, then 001 for two channels, then the top bit of 15, which is 0. The other four
        // bits of 15 open the next byte.
        header_[20] = static_cast<std::uint8_t>((rate & 0x0F) << 4 | 1 << 1 | 0);
        header_[21] = 15 << 4;
    }

    static FLAC__StreamDecoderReadStatus onRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* self) {
        auto& f = *static_cast<FlacFrames*>(self);
        const std::size_t total = FLAC_HEADER + f.srcLength_;
        std::size_t n = 0;
        while (n < *bytes && f.position_ < total) {
            // Presents header_ and src_ as one stream without joining them in memory: position 41
            // is the header's last byte, position 42 is src_[0].
            buffer[n++] = f.position_ < FLAC_HEADER ? f.header_[f.position_] : f.src_[f.position_ - FLAC_HEADER];
            ++f.position_;
        }
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderTellStatus onTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self) {
        *offset = static_cast<FlacFrames*>(self)->position_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* self) {
        auto& f = *static_cast<FlacFrames*>(self);
        const unsigned samples = frame->header.blocksize;
        // A frame must fit whole into the space left, so written_ never passes outLength_ and the
        // subtraction cannot wrap.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
            std::size_t{samples} * 4 > f.outLength_ - f.written_) {
            f.failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        std::uint8_t* out = f.out_ + f.written_;
        for (unsigned i = 0; i < samples; ++i) {
            // The mask keeps the low 16 bits of a signed sample: -2 becomes 0xFFFE and is stored
            // as FF FE.
            mmc::putBe16(out + 4 * i, static_cast<std::uint32_t>(buffer[0][i]) & 0xFFFFu);
            mmc::putBe16(out + 4 * i + 2, static_cast<std::uint32_t>(buffer[1][i]) & 0xFFFFu);
        }
        f.written_ += std::size_t{samples} * 4;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // The library would look for the next frame and carry on after an error; the flag makes decode
    // give up on the hunk instead.
    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
        static_cast<FlacFrames*>(self)->failed_ = true;
    }

    const FlacLibrary* flac_ = nullptr;
    FLAC__StreamDecoder* decoder_ = nullptr;
    std::uint8_t header_[FLAC_HEADER] = {};
    const std::uint8_t* src_ = nullptr;
    std::size_t srcLength_ = 0;
    std::size_t position_ = 0;
    std::uint8_t* out_ = nullptr;
    std::size_t outLength_ = 0;
    std::size_t written_ = 0;
    bool failed_ = false;
};
#else
// Has the same decode signature, so State needs no conditional code. The last argument stays
// unset, which is harmless because the caller returns on the message before using it.
class FlacFrames {
public:
    std::string decode(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t, std::size_t&) {
        return "its FLAC audio cannot be decoded: this build of the virtual drive has no FLAC decoder";
    }
};
#endif

}  // namespace

struct HunkDecoder::State {
    State(const ChdLibraries& calls, std::uint32_t bytes)
        : hunkBytes(bytes),
          frames(bytes / CHD_FRAME),
          inflater(calls),
          lzma(calls, bytes),
          zstd(calls),
          sectors(frames * SECTOR),
          sub(frames * SUB) {}

    // Any tag that is not LZMA or Zstandard falls through to Deflate, so callers must have sorted
    // out unknown tags first.
    std::string decodeBase(std::uint32_t codec, const std::uint8_t* src, std::size_t length, std::uint8_t* out,
                           std::size_t outLength) {
        if (codec == CODEC_CD_LZMA || codec == CODEC_LZMA) {
            return lzma.decode(src, length, out, outLength);
        }
        if (codec == CODEC_CD_ZSTD || codec == CODEC_ZSTD) {
            return zstd.decode(src, length, out, outLength);
        }
        return inflater.decode(src, length, out, outLength);
    }

    std::string decodeCd(std::uint32_t codec, const std::uint8_t* src, std::size_t length, std::uint8_t* out);
    std::string decodeCdFlac(const std::uint8_t* src, std::size_t length, std::uint8_t* out);
    void interleaveFrames(std::uint8_t* out) const;

    std::uint32_t hunkBytes;
    // Must stay declared ahead of sectors and sub, whose sizes are computed from it during
    // construction.
    std::uint32_t frames;
    Inflater inflater;
    LzmaDecoder lzma;
    ZstdDecoder zstd;
    FlacFrames flac;
    std::vector<std::uint8_t> sectors;
    std::vector<std::uint8_t> sub;
};

// The codecs pack all sectors together and all sub-channel data together, but a hunk holds them in
// turn: frame 1 has its sector at out + CHD_FRAME and its sub-channel SECTOR bytes later. out
// needs room for frames * CHD_FRAME bytes.
void HunkDecoder::State::interleaveFrames(std::uint8_t* out) const {
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::memcpy(out + std::size_t{f} * CHD_FRAME, sectors.data() + std::size_t{f} * SECTOR, SECTOR);
        std::memcpy(out + std::size_t{f} * CHD_FRAME + SECTOR, sub.data() + std::size_t{f} * SUB, SUB);
    }
}

// The CD codecs on LZMA, Deflate and Zstandard: a bit a frame telling that
// its sync and parity were dropped, the length of the sectors' data (2
// bytes, 3 for hunks of 64 KiB or more), the sectors, then the sub-channel
// (Deflate, or Zstandard with Zstandard).
std::string HunkDecoder::State::decodeCd(std::uint32_t codec, const std::uint8_t* src, std::size_t length,
                                         std::uint8_t* out) {
    // One bit a frame, rounded up to whole bytes: 8 frames take 1 byte, 9 take 2.
    const std::size_t eccBytes = (frames + 7) / 8;
    const std::size_t lengthBytes = hunkBytes < 65536 ? 2 : 3;
    const std::size_t header = eccBytes + lengthBytes;
    if (length < header) {
        return "its CD codec header is cut short";
    }
    const std::size_t baseLength = lengthBytes == 2 ? mmc::be16(src + eccBytes) : mmc::be24(src + eccBytes);
    // Compared with what remains after the header, which the check above keeps from wrapping; it
    // also keeps restLength below from going negative.
    if (baseLength > length - header) {
        return "its sectors' length " + std::to_string(baseLength) + " passes the hunk's " + std::to_string(length) +
               " bytes";
    }
    if (std::string problem = decodeBase(codec, src + header, baseLength, sectors.data(), sectors.size());
        !problem.empty()) {
        return problem;
    }
    const std::uint8_t* rest = src + header + baseLength;
    const std::size_t restLength = length - header - baseLength;
    const std::string problem = codec == CODEC_CD_ZSTD ? zstd.decode(rest, restLength, sub.data(), sub.size())
                                                       : inflater.decode(rest, restLength, sub.data(), sub.size());
    if (!problem.empty()) {
        return "sub-channel: " + problem;
    }
    for (std::uint32_t f = 0; f < frames; ++f) {
        // Bits count from the lowest: frame 10 is bit 2 of byte 1. The sync pattern is 00, ten
        // times FF, 00. This has to happen before interleaveFrames copies the sectors out.
        if ((src[f / 8] >> (f % 8) & 1) != 0) {
            std::uint8_t* sector = sectors.data() + std::size_t{f} * SECTOR;
            sector[0] = sector[11] = 0x00;
            std::memset(sector + 1, 0xFF, 10);
            encodeParity(sector);
        }
    }
    interleaveFrames(out);
    return {};
}

// The CD FLAC codec: FLAC frames of the sectors as audio, then the
// sub-channel in Deflate.
std::string HunkDecoder::State::decodeCdFlac(const std::uint8_t* src, std::size_t length, std::uint8_t* out) {
    std::size_t used = 0;
    if (std::string problem = flac.decode(src, length, sectors.data(), sectors.size(), used); !problem.empty()) {
        return problem;
    }
    // length - used cannot wrap, as the FLAC decoder reports failure when its frames would end
    // beyond length.
    if (std::string problem = inflater.decode(src + used, length - used, sub.data(), sub.size()); !problem.empty()) {
        return "sub-channel: " + problem;
    }
    interleaveFrames(out);
    return {};
}

// Reads the tag as four characters, highest byte first: 0x7A737464 gives "zstd". Bytes outside
// printable ASCII become '?', so the name can be put into a message.
std::string codecName(std::uint32_t tag) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(tag >> shift & 0xFF);
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return name;
}

// Lists the same seven tags that HunkDecoder::decode accepts; a codec added to one must be added
// to the other.
bool codecDecoded(std::uint32_t tag) {
    return tag == CODEC_CD_LZMA || tag == CODEC_CD_DEFLATE || tag == CODEC_CD_FLAC || tag == CODEC_CD_ZSTD ||
           tag == CODEC_DEFLATE || tag == CODEC_LZMA || tag == CODEC_ZSTD;
}

// The decoders keep a reference to calls, so it must outlive this object.
HunkDecoder::HunkDecoder(const ChdLibraries& calls, std::uint32_t hunkBytes)
    : state_(std::make_unique<State>(calls, hunkBytes)) {}
// Defined here because unique_ptr needs the complete State to destroy it.
HunkDecoder::~HunkDecoder() = default;

// out must hold a whole hunk. After a failure the CD codecs have left it untouched, since they
// copy into it last, but the plain codecs may have written part of it.
std::string HunkDecoder::decode(std::uint32_t codec, const std::uint8_t* src, std::size_t length, std::uint8_t* out) {
    State& s = *state_;
    if (codec == CODEC_CD_FLAC) {
        return s.decodeCdFlac(src, length, out);
    }
    if (codec == CODEC_CD_LZMA || codec == CODEC_CD_DEFLATE || codec == CODEC_CD_ZSTD) {
        return s.decodeCd(codec, src, length, out);
    }
    if (codec == CODEC_DEFLATE || codec == CODEC_LZMA || codec == CODEC_ZSTD) {
        return s.decodeBase(codec, src, length, out, s.hunkBytes);
    }
    return "codec " + codecName(codec) + " is not one the drive decodes";
}

}  // namespace virtual_drive
