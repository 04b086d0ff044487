/*
 * Encodes three-byte pixel rows into a caller buffer with the codec, then decodes that stream back
 * over the same pixels. Each phase has its own CodecRecord, which frees the codec record only when
 * its initialisation succeeded. The encoder's record is released before the decoder's is created.
 * Every failed step maps through failure to -1 for a memory shortage or 0 otherwise.
 */
#include "filters/jpeg_round_trip.h"

#include <cstdint>

#include "kit/jpeg_codec.h"

namespace {

// Releases a record whose initialisation succeeded, on every way out.
class CodecRecord {
public:
    // ready_ follows the initialisation status, so the destructor never frees a record whose
    // initialisation failed.
    CodecRecord() : status_(jpegInitProperties(&props_)) { ready_ = status_ == jpegOk; }
    ~CodecRecord() {
        if (ready_) jpegFreeProperties(&props_);
    }
    // Without copies, no two objects can free the same record.
    CodecRecord(const CodecRecord&) = delete;
    CodecRecord& operator=(const CodecRecord&) = delete;

    bool ready() const { return ready_; }
    int status() const { return status_; }
    JpegProperties& props() { return props_; }

private:
    JpegProperties props_;
    int status_;
    bool ready_ = false;
};

void setPixelFields(JpegProperties& p, unsigned char* pixels, int rowStep, int width, int height) {
    p.pixelData = pixels;
    p.pixelWidth = width;
    p.pixelHeight = height;
    // Computed in 64 bits: width 100 with rowStep 320 gives pad 20, while rowStep 290 gives -10
    // and so -1.
    const std::int64_t pad = static_cast<std::int64_t>(rowStep) - 3 * static_cast<std::int64_t>(width);
    // A row step shorter than a row (or a pad beyond int) is refused by the codec.
    p.pixelPadBytes = pad >= 0 && pad <= INT32_MAX ? static_cast<int>(pad) : -1;
    p.pixelChannels = 3;
    p.pixelColor = jpegColorUnchanged;
}

void setBufferFields(JpegProperties& p, unsigned char* buffer, int bufferSize) {
    p.jpegFileName = nullptr;
    p.jpegBuffer = buffer;
    // A zero or negative size is passed on as a buffer of 0 bytes.
    p.jpegBufferSize = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 0;
}

// The result of a failed step: -1 when the codec ran out of memory, else 0.
int failure(int status) { return status == jpegErrNoMemory ? -1 : 0; }

}  // namespace

int jpegRoundTrip(unsigned char* pixels, int rowStep, int width, int height, unsigned char* buffer, int bufferSize,
                  int ycbcr, int subsampling, int quality, std::size_t* streamBytes) {
    const int colour = ycbcr != 0 ? jpegColorYCbCr : jpegColorUnchanged;
    {
        // The braces end the encoder record's life before the decoder record is made.
        CodecRecord encoder;
        if (!encoder.ready()) return failure(encoder.status());
        JpegProperties& p = encoder.props();
        setPixelFields(p, pixels, rowStep, width, height);
        setBufferFields(p, buffer, bufferSize);
        p.jpegWidth = width;
        p.jpegHeight = height;
        p.jpegChannels = 3;
        p.jpegColor = colour;
        // 0 gives 4:4:4, 1 gives 4:2:2, and any other value, negatives included, gives 4:2:0.
        p.jpegSampling = subsampling == 0 ? jpegSampling444 : (subsampling == 1 ? jpegSampling422 : jpegSampling420);
        p.jpegQuality = quality;
        if (const int st = jpegWrite(&p, jpegModeWriteImageToBuffer); st != jpegOk) return failure(st);
        // Written only after a successful write, so a failed encode leaves *streamBytes as it was.
        if (streamBytes != nullptr) *streamBytes = p.jpegSizeBytes;
    }
    CodecRecord decoder;
    if (!decoder.ready()) return failure(decoder.status());
    JpegProperties& p = decoder.props();
    // The whole buffer: the decoder stops at the stream's end marker.
    setBufferFields(p, buffer, bufferSize);
    // The header is read before the colour and pixel fields are set, and the image is read only
    // after them.
    if (const int st = jpegRead(&p, jpegModeReadHeaderFromBuffer); st != jpegOk) return failure(st);
    p.jpegColor = colour;
    setPixelFields(p, pixels, rowStep, width, height);
    if (const int st = jpegRead(&p, jpegModeReadImageFromBuffer); st != jpegOk) return failure(st);
    return 1;
}
