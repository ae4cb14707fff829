#include "flac_audio.h"

#if VDRIVE_FLAC

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "flac_library.h"
#include "wave_file.h"

namespace virtual_drive {

namespace {

constexpr std::uint64_t BYTES_PER_SAMPLE = 4;  // 16-bit left and right
// Decoder calls that may pass without a frame (metadata blocks, a lost sync
// recovered) before a read gives up.
constexpr int MAX_EMPTY_STEPS = 64;

class FlacAudio : public DataSource {
public:
    FlacAudio(std::string path, const FlacLibrary& flac) : path_(std::move(path)), flac_(flac) {}
    ~FlacAudio() override {
        if (decoder_ != nullptr) {
            flac_.decoderDelete(decoder_);
        }
    }
    bool open(std::string& error);
    const std::string& path() const override { return path_; }
    std::uint64_t size() const override { return totalSamples_ * BYTES_PER_SAMPLE; }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;

private:
    static FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* self);
    static void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self);
    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self);
    bool holds(std::uint64_t sample) const {
        return sample >= blockSample_ && sample - blockSample_ < block_.size() / BYTES_PER_SAMPLE;
    }
    bool decodeAt(std::uint64_t sample);
    bool decodeNextFrame();
    std::string contradiction(const FLAC__FrameHeader& header) const;
    void reportFrame(const std::string& what);

    std::string path_;
    const FlacLibrary& flac_;
    FLAC__StreamDecoder* decoder_ = nullptr;
    std::mutex mutex_;
    bool haveInfo_ = false;
    unsigned channels_ = 0;
    unsigned bits_ = 0;
    unsigned rate_ = 0;
    unsigned maxBlock_ = 0;
    std::uint64_t totalSamples_ = 0;
    std::vector<std::uint8_t> block_;  // the last decoded frame, as CD audio bytes
    std::uint64_t blockSample_ = 0;    // its first sample
    bool damaged_ = false;             // the decoder reported an error since the last read began
    bool blockRefused_ = false;        // block_ is a frame that contradicts STREAMINFO: zeros, never served
    std::uint64_t reportedFrame_ = UINT64_MAX;  // the first sample of the last frame named on standard error
};

FLAC__StreamDecoderWriteStatus FlacAudio::onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* self) {
    auto& audio = *static_cast<FlacAudio*>(self);
    const unsigned samples = frame->header.blocksize;
    const bool numbered = frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER;
    audio.blockSample_ = numbered ? frame->header.number.sample_number : audio.blockSample_ + audio.block_.size() / BYTES_PER_SAMPLE;
    audio.block_.assign(std::size_t{samples} * BYTES_PER_SAMPLE, 0);
    // Only a frame that agrees with STREAMINFO has the two channels of 16-bit
    // samples read below; any other is kept as zeros and read as an error.
    const std::string contradiction = audio.contradiction(frame->header);
    audio.blockRefused_ = !contradiction.empty();
    if (audio.blockRefused_) {
        audio.reportFrame(contradiction);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    std::uint8_t* out = audio.block_.data();
    for (unsigned i = 0; i < samples; ++i) {
        for (unsigned channel = 0; channel < 2; ++channel) {
            const auto value = static_cast<std::uint16_t>(buffer[channel][i]);
            *out++ = static_cast<std::uint8_t>(value);
            *out++ = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacAudio::onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self) {
    auto& audio = *static_cast<FlacAudio*>(self);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        audio.haveInfo_ = true;
        audio.channels_ = info.channels;
        audio.bits_ = info.bits_per_sample;
        audio.rate_ = info.sample_rate;
        audio.maxBlock_ = info.max_blocksize;
        audio.totalSamples_ = info.total_samples;
    }
}

void FlacAudio::onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
    static_cast<FlacAudio*>(self)->damaged_ = true;
}

// What a frame says against STREAMINFO, or nothing when it agrees: its
// channels, bits per sample, sample rate, and a block size no longer than
// the STREAMINFO's longest. (A shorter one is no lie: the last frame may be,
// and a seek hands over the frame it lands in from the sample asked for.)
std::string FlacAudio::contradiction(const FLAC__FrameHeader& header) const {
    auto differs = [](const char* what, unsigned frame, unsigned info) {
        return std::string(what) + " " + std::to_string(frame) + " where STREAMINFO says " + std::to_string(info);
    };
    if (header.channels != channels_) return differs("channels", header.channels, channels_);
    if (header.bits_per_sample != bits_) return differs("bits per sample", header.bits_per_sample, bits_);
    if (header.sample_rate != rate_) return differs("sample rate", header.sample_rate, rate_);
    if (header.blocksize > maxBlock_) return differs("block size", header.blocksize, maxBlock_);
    return {};
}

// Names the frame once, however often its sectors are read.
void FlacAudio::reportFrame(const std::string& what) {
    if (reportedFrame_ == blockSample_) return;
    reportedFrame_ = blockSample_;
    std::fprintf(stderr, "-ERR: %s: FLAC frame at sample %llu: %s; its sectors read as MEDIUM ERROR\n", path_.c_str(),
                 static_cast<unsigned long long>(blockSample_), what.c_str());
}

bool FlacAudio::open(std::string& error) {
    decoder_ = flac_.decoderNew();
    if (decoder_ == nullptr ||
        flac_.initFile(decoder_, path_.c_str(), onWrite, onMetadata, onError, this) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        error = "cannot open the file";
        return false;
    }
    if (!flac_.processMetadata(decoder_) || !haveInfo_) {
        error = "not a FLAC file";
        return false;
    }
    if (bits_ != 16 || channels_ != 2 || rate_ != 44100) {
        error = notCdAudio(bits_, channels_, rate_);
        return false;
    }
    if (totalSamples_ == 0) {
        error = "the FLAC stream does not say how many samples it holds";
        return false;
    }
    return true;
}

bool FlacAudio::decodeNextFrame() {
    const std::uint64_t before = blockSample_;
    const std::size_t length = block_.size();
    for (int step = 0; step < MAX_EMPTY_STEPS; ++step) {
        if (!flac_.processSingle(decoder_) ||
            flac_.getState(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            return false;
        }
        if (blockSample_ != before || block_.size() != length) {
            return true;
        }
    }
    return false;
}

// Makes block_ hold sample: the next frame when it follows the one held,
// else a seek, which decodes the frame that holds the sample.
bool FlacAudio::decodeAt(std::uint64_t sample) {
    if (holds(sample)) {
        return true;
    }
    const bool follows = !block_.empty() && sample == blockSample_ + block_.size() / BYTES_PER_SAMPLE;
    if (follows && decodeNextFrame() && holds(sample)) {
        return true;
    }
    block_.clear();
    if (!flac_.seekAbsolute(decoder_, sample)) {
        flac_.flush(decoder_);  // a failed seek leaves the decoder to be flushed
        block_.clear();
        return false;
    }
    return holds(sample);
}

bool FlacAudio::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset > size() || count > size() - offset) {
        std::memset(out, 0, count);
        return false;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    damaged_ = false;
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        if (!decodeAt(at / BYTES_PER_SAMPLE) || damaged_ || blockRefused_) {
            std::memset(out + done, 0, count - done);
            return false;
        }
        const auto from = static_cast<std::size_t>(at - blockSample_ * BYTES_PER_SAMPLE);
        const std::size_t n = std::min(count - done, block_.size() - from);
        std::memcpy(out + done, block_.data() + from, n);
        done += n;
    }
    return true;
}

}  // namespace

bool flacSupported() { return flacLibrary() != nullptr; }

std::shared_ptr<DataSource> openFlacAudio(const std::string& path, std::string& error) {
    const FlacLibrary* flac = flacLibrary();
    if (flac == nullptr) {
        error = "FLAC audio cannot be served: the FLAC library (" VDRIVE_FLAC_LIBRARY ") is not installed";
        return nullptr;
    }
    auto audio = std::make_shared<FlacAudio>(path, *flac);
    if (!audio->open(error)) {
        return nullptr;
    }
    return audio;
}

}  // namespace virtual_drive

#else

namespace virtual_drive {

bool flacSupported() { return false; }

std::shared_ptr<DataSource> openFlacAudio(const std::string& path, std::string& error) {
    (void)path;
    error = "FLAC audio cannot be served: this build of the virtual drive has no FLAC decoder";
    return nullptr;
}

}  // namespace virtual_drive

#endif
