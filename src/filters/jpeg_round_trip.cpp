#include "filters/jpeg_round_trip.h"

#include <cstdint>

#include "kit/jpeg_codec.h"

namespace {

// Releases a record whose initialisation succeeded, on every way out.
class CodecRecord {
public:
    CodecRecord() { ready_ = jpegInitProperties(&props_) == jpegOk; }
    ~CodecRecord() {
        if (ready_) jpegFreeProperties(&props_);
    }
    CodecRecord(const CodecRecord&) = delete;
    CodecRecord& operator=(const CodecRecord&) = delete;

    bool ready() const { return ready_; }
    JpegProperties& props() { return props_; }

private:
    JpegProperties props_;
    bool ready_ = false;
};

void setPixelFields(JpegProperties& p, unsigned char* pixels, int rowStep, int width, int height) {
    p.pixelData = pixels;
    p.pixelWidth = width;
    p.pixelHeight = height;
    const std::int64_t pad = static_cast<std::int64_t>(rowStep) - 3 * static_cast<std::int64_t>(width);
    // A row step shorter than a row (or a pad beyond int) is refused by the codec.
    p.pixelPadBytes = pad >= 0 && pad <= INT32_MAX ? static_cast<int>(pad) : -1;
    p.pixelChannels = 3;
    p.pixelColor = jpegColorUnchanged;
}

void setBufferFields(JpegProperties& p, unsigned char* buffer, int bufferSize) {
    p.jpegFileName = nullptr;
    p.jpegBuffer = buffer;
    p.jpegBufferSize = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 0;
}

}  // namespace

int jpegRoundTrip(unsigned char* pixels, int rowStep, int width, int height, unsigned char* buffer, int bufferSize,
                  int ycbcr, int subsampling, int quality, std::size_t* streamBytes) {
    const int colour = ycbcr != 0 ? jpegColorYCbCr : jpegColorUnchanged;
    {
        CodecRecord encoder;
        if (!encoder.ready()) return 0;
        JpegProperties& p = encoder.props();
        setPixelFields(p, pixels, rowStep, width, height);
        setBufferFields(p, buffer, bufferSize);
        p.jpegWidth = width;
        p.jpegHeight = height;
        p.jpegChannels = 3;
        p.jpegColor = colour;
        p.jpegSampling = subsampling == 0 ? jpegSampling444 : (subsampling == 1 ? jpegSampling422 : jpegSampling420);
        p.jpegQuality = quality;
        if (jpegWrite(&p, jpegModeWriteImageToBuffer) != jpegOk) return 0;
        if (streamBytes != nullptr) *streamBytes = p.jpegSizeBytes;
    }
    CodecRecord decoder;
    if (!decoder.ready()) return 0;
    JpegProperties& p = decoder.props();
    // The whole buffer: the decoder stops at the stream's end marker.
    setBufferFields(p, buffer, bufferSize);
    if (jpegRead(&p, jpegModeReadHeaderFromBuffer) != jpegOk) return 0;
    p.jpegColor = colour;
    setPixelFields(p, pixels, rowStep, width, height);
    if (jpegRead(&p, jpegModeReadImageFromBuffer) != jpegOk) return 0;
    return 1;
}
