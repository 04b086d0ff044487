#include "kit/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports errors through its error manager's error_exit, which by default
// prints and ends the process. Here error_exit long-jumps back into the codec
// function that started the libjpeg work (every such function sets the jump target
// first), which then returns jpegErrNoMemory when libjpeg ran out of working
// memory and jpegErrCodec for every other error. The functions that hold a jump target
// are plain C-style code: no object with a destructor lives across a jump, and
// every value read after a jump lives in the heap-held codec state.

struct JpegCodecState {
    struct ErrorTrap {
        jpeg_error_mgr mgr;  // first member: libjpeg hands back a pointer to it
        std::jmp_buf jump;
    } trap;

    // Destination of the encoder: a fixed caller buffer that cannot grow. libjpeg
    // asks for a new buffer as soon as the current one is full, before it knows
    // whether more bytes follow; the first such request switches to the small
    // spill area, and the stream fits exactly when nothing lands there. A second
    // request (the spill area full too) fails at once.
    jpeg_destination_mgr destination;
    unsigned char* destinationBuffer;
    std::size_t destinationSize;
    bool spilled;
    unsigned char spill[64];

    jpeg_compress_struct encoder;
    jpeg_decompress_struct decoder;
    bool encoderCreated;
    bool decoderCreated;
    bool headerRead;
};

namespace {

// The status of a trapped libjpeg error.
int trappedStatus(const JpegCodecState* s) {
    return s->trap.mgr.msg_code == JERR_OUT_OF_MEMORY ? jpegErrNoMemory : jpegErrCodec;
}

void trapErrorExit(j_common_ptr cinfo) {
    JpegCodecState::ErrorTrap* trap = reinterpret_cast<JpegCodecState::ErrorTrap*>(cinfo->err);
    std::longjmp(trap->jump, 1);
}

// Warnings and trace messages are dropped: the library prints nothing.
void silentOutput(j_common_ptr) {}

void installErrorTrap(JpegCodecState* s) {
    jpeg_std_error(&s->trap.mgr);
    s->trap.mgr.error_exit = trapErrorExit;
    s->trap.mgr.output_message = silentOutput;
}

JpegCodecState* stateOf(j_compress_ptr cinfo) { return static_cast<JpegCodecState*>(cinfo->client_data); }

void spillFrom(JpegCodecState* s) {
    s->spilled = true;
    s->destination.next_output_byte = s->spill;
    s->destination.free_in_buffer = sizeof s->spill;
}

void fixedInitDestination(j_compress_ptr cinfo) {
    JpegCodecState* s = stateOf(cinfo);
    s->spilled = false;
    if (s->destinationSize == 0) {
        spillFrom(s);
        return;
    }
    s->destination.next_output_byte = s->destinationBuffer;
    s->destination.free_in_buffer = s->destinationSize;
}

void failBufferSize(j_compress_ptr cinfo) {
    cinfo->err->msg_code = JERR_BUFFER_SIZE;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
}

boolean fixedEmptyBuffer(j_compress_ptr cinfo) {
    JpegCodecState* s = stateOf(cinfo);
    if (s->spilled) failBufferSize(cinfo);  // does not return
    spillFrom(s);
    return TRUE;
}

void fixedTermDestination(j_compress_ptr) {}

void destroyEncoder(JpegCodecState* s) {
    if (s->encoderCreated) jpeg_destroy_compress(&s->encoder);
    s->encoderCreated = false;
}

void destroyDecoder(JpegCodecState* s) {
    if (s->decoderCreated) jpeg_destroy_decompress(&s->decoder);
    s->decoderCreated = false;
    s->headerRead = false;
}

bool pixelFieldsValid(const JpegProperties* p) {
    return p->pixelData != nullptr && p->pixelWidth > 0 && p->pixelHeight > 0 && p->pixelPadBytes >= 0 &&
           p->pixelChannels == 3 && p->pixelColor == jpegColorUnchanged;
}

bool storedColourValid(int colour) { return colour == jpegColorUnchanged || colour == jpegColorYCbCr; }

std::ptrdiff_t pixelRowBytes(const JpegProperties* p) {
    return static_cast<std::ptrdiff_t>(p->pixelWidth) * 3 + p->pixelPadBytes;
}

// ---- encoding (holds a jump target) ------------------------------------------------

int encodeImage(JpegCodecState* s, JpegProperties* p) {
    destroyEncoder(s);
    j_compress_ptr c = &s->encoder;
    std::memset(c, 0, sizeof *c);
    c->err = &s->trap.mgr;
    s->destinationBuffer = p->jpegBuffer;
    s->destinationSize = p->jpegBuffer != nullptr ? p->jpegBufferSize : 0;
    if (setjmp(s->trap.jump)) {
        // The encoder object is destroyed with the state (or by the next write).
        return trappedStatus(s);
    }
    s->encoderCreated = true;  // a zeroed object is safe to destroy even if creation fails
    jpeg_create_compress(c);
    c->client_data = s;
    s->destination.init_destination = fixedInitDestination;
    s->destination.empty_output_buffer = fixedEmptyBuffer;
    s->destination.term_destination = fixedTermDestination;
    c->dest = &s->destination;

    c->image_width = static_cast<JDIMENSION>(p->pixelWidth);
    c->image_height = static_cast<JDIMENSION>(p->pixelHeight);
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_colorspace(c, p->jpegColor == jpegColorYCbCr ? JCS_YCbCr : JCS_RGB);
    jpeg_set_linear_quality(c, jpegQualityScale(p->jpegQuality), TRUE);
    const int h = p->jpegSampling == jpegSampling444 ? 1 : 2;
    const int v = p->jpegSampling == jpegSampling420 ? 2 : 1;
    c->comp_info[0].h_samp_factor = h;
    c->comp_info[0].v_samp_factor = v;
    for (int k = 1; k < 3; ++k) {
        c->comp_info[k].h_samp_factor = 1;
        c->comp_info[k].v_samp_factor = 1;
    }
    c->dct_method = JDCT_ISLOW;
    c->optimize_coding = FALSE;

    jpeg_start_compress(c, TRUE);
    const std::ptrdiff_t rowBytes = pixelRowBytes(p);
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = p->pixelData + static_cast<std::ptrdiff_t>(c->next_scanline) * rowBytes;
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    // Any byte in the spill area: the stream is longer than the buffer.
    if (s->spilled && s->destination.free_in_buffer != sizeof s->spill) failBufferSize(c);
    p->jpegSizeBytes = s->spilled ? s->destinationSize : s->destinationSize - s->destination.free_in_buffer;
    destroyEncoder(s);
    return jpegOk;
}

// ---- decoding (each holds a jump target) -------------------------------------------

int readHeader(JpegCodecState* s, JpegProperties* p) {
    destroyDecoder(s);
    j_decompress_ptr d = &s->decoder;
    std::memset(d, 0, sizeof *d);
    d->err = &s->trap.mgr;
    s->trap.mgr.num_warnings = 0;
    if (setjmp(s->trap.jump)) return trappedStatus(s);
    s->decoderCreated = true;
    jpeg_create_decompress(d);
    jpeg_mem_src(d, p->jpegBuffer, static_cast<unsigned long>(p->jpegBufferSize));
    if (jpeg_read_header(d, TRUE) != JPEG_HEADER_OK) return jpegErrCodec;
    s->headerRead = true;

    p->jpegWidth = static_cast<int>(d->image_width);
    p->jpegHeight = static_cast<int>(d->image_height);
    p->jpegChannels = d->num_components;
    switch (d->jpeg_color_space) {
        case JCS_YCbCr: p->jpegColor = jpegColorYCbCr; break;
        case JCS_RGB:
        case JCS_GRAYSCALE: p->jpegColor = jpegColorUnchanged; break;
        default: p->jpegColor = jpegColorUnknown; break;
    }
    p->jpegSampling = jpegSamplingOther;
    bool othersFull = true;
    for (int k = 1; k < d->num_components; ++k)
        othersFull = othersFull && d->comp_info[k].h_samp_factor == 1 && d->comp_info[k].v_samp_factor == 1;
    if (othersFull) {
        const int h = d->comp_info[0].h_samp_factor, v = d->comp_info[0].v_samp_factor;
        if (h == 1 && v == 1) p->jpegSampling = jpegSampling444;
        else if (h == 2 && v == 2) p->jpegSampling = jpegSampling420;
        else if (h == 2 && v == 1) p->jpegSampling = jpegSampling422;
    }
    return jpegOk;
}

int decodeImage(JpegCodecState* s, JpegProperties* p) {
    j_decompress_ptr d = &s->decoder;
    if (d->num_components != 3 || static_cast<int>(d->image_width) != p->pixelWidth ||
        static_cast<int>(d->image_height) != p->pixelHeight)
        return jpegErrBadField;
    if (setjmp(s->trap.jump)) return trappedStatus(s);
    // The stored colour is the caller's word, whatever markers the stream carries;
    // the output keeps it unconverted when the samples were stored unchanged.
    d->jpeg_color_space = p->jpegColor == jpegColorYCbCr ? JCS_YCbCr : JCS_RGB;
    d->out_color_space = JCS_RGB;
    d->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(d);
    if (d->output_width != static_cast<JDIMENSION>(p->pixelWidth) || d->output_components != 3) {
        jpeg_abort_decompress(d);
        return jpegErrBadField;
    }
    const std::ptrdiff_t rowBytes = pixelRowBytes(p);
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = p->pixelData + static_cast<std::ptrdiff_t>(d->output_scanline) * rowBytes;
        jpeg_read_scanlines(d, &row, 1);
    }
    jpeg_finish_decompress(d);
    // libjpeg only warns about corrupt or truncated data and fills in what is
    // missing; the image is then not the stream's, which counts as a failure.
    const bool clean = s->trap.mgr.num_warnings == 0;
    destroyDecoder(s);
    return clean ? jpegOk : jpegErrCodec;
}

// ---- coding tables (holds a jump target) ------------------------------------------

// Code lengths of a Huffman table given as libjpeg stores it: bits[l] codes of
// length l (1..16), the symbols in huffval in order of increasing length.
void codeLengths(const JHUFF_TBL* table, unsigned char* lengths, int symbols) {
    std::memset(lengths, 0, static_cast<std::size_t>(symbols));
    int k = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < table->bits[l]; ++i, ++k)
            if (table->huffval[k] < symbols) lengths[table->huffval[k]] = static_cast<unsigned char>(l);
}

int readCodingTables(JpegCodecState* s, int jpegColor, int quality, JpegCodingTables* tables) {
    destroyEncoder(s);
    j_compress_ptr c = &s->encoder;
    std::memset(c, 0, sizeof *c);
    c->err = &s->trap.mgr;
    if (setjmp(s->trap.jump)) return trappedStatus(s);
    s->encoderCreated = true;
    jpeg_create_compress(c);
    // The same calls as encodeImage makes before it starts compressing.
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_colorspace(c, jpegColor == jpegColorYCbCr ? JCS_YCbCr : JCS_RGB);
    jpeg_set_linear_quality(c, jpegQualityScale(quality), TRUE);
    for (int k = 0; k < 3; ++k) {
        const jpeg_component_info& comp = c->comp_info[k];
        const JQUANT_TBL* q = c->quant_tbl_ptrs[comp.quant_tbl_no];
        const JHUFF_TBL* dc = c->dc_huff_tbl_ptrs[comp.dc_tbl_no];
        const JHUFF_TBL* ac = c->ac_huff_tbl_ptrs[comp.ac_tbl_no];
        if (q == nullptr || dc == nullptr || ac == nullptr) {
            destroyEncoder(s);
            return jpegErrCodec;
        }
        for (int i = 0; i < 64; ++i) tables->quant[k][i] = q->quantval[i];
        codeLengths(dc, tables->dcCodeLength[k], 16);
        codeLengths(ac, tables->acCodeLength[k], 256);
    }
    destroyEncoder(s);
    return jpegOk;
}

}  // namespace

int jpegCodingTables(int jpegColor, int quality, JpegCodingTables* tables) {
    if (tables == nullptr || !storedColourValid(jpegColor)) return jpegErrBadField;
    JpegProperties p;
    if (const int st = jpegInitProperties(&p); st != jpegOk) return st;
    const int status = readCodingTables(p.state, jpegColor, quality, tables);
    jpegFreeProperties(&p);
    return status;
}

int jpegQualityScale(int quality) {
    if (quality <= 0) return 100;
    if (quality < 50) return 5000 / quality;
    return quality >= 100 ? 0 : 200 - 2 * quality;
}

int jpegInitProperties(JpegProperties* props) {
    if (props == nullptr) return jpegErrNullRecord;
    *props = JpegProperties{};
    void* block = std::calloc(1, sizeof(JpegCodecState));
    if (block == nullptr) return jpegErrNoMemory;
    JpegCodecState* s = static_cast<JpegCodecState*>(block);
    installErrorTrap(s);
    props->state = s;
    return jpegOk;
}

int jpegWrite(JpegProperties* props, int mode) {
    if (props == nullptr || props->state == nullptr) return jpegErrNullRecord;
    if (mode != jpegModeWriteImageToBuffer || props->jpegFileName != nullptr) return jpegErrBadMode;
    if (!pixelFieldsValid(props) || props->jpegWidth != props->pixelWidth || props->jpegHeight != props->pixelHeight ||
        props->jpegChannels != 3 || !storedColourValid(props->jpegColor) ||
        (props->jpegSampling != jpegSampling444 && props->jpegSampling != jpegSampling420 &&
         props->jpegSampling != jpegSampling422))
        return jpegErrBadField;
    props->jpegSizeBytes = 0;
    return encodeImage(props->state, props);
}

int jpegRead(JpegProperties* props, int mode) {
    if (props == nullptr || props->state == nullptr) return jpegErrNullRecord;
    if ((mode != jpegModeReadHeaderFromBuffer && mode != jpegModeReadImageFromBuffer) ||
        props->jpegFileName != nullptr)
        return jpegErrBadMode;
    if (props->jpegBuffer == nullptr || props->jpegBufferSize == 0) return jpegErrBadField;
    JpegCodecState* s = props->state;
    if (mode == jpegModeReadHeaderFromBuffer) return readHeader(s, props);

    if (!pixelFieldsValid(props) || !storedColourValid(props->jpegColor)) return jpegErrBadField;
    if (!s->headerRead) {
        // Reading the header sets jpegColor from the stream; the caller's choice stands.
        const int colour = props->jpegColor;
        const int status = readHeader(s, props);
        if (status != jpegOk) return status;
        props->jpegColor = colour;
    }
    return decodeImage(s, props);
}

int jpegFreeProperties(JpegProperties* props) {
    if (props == nullptr || props->state == nullptr) return jpegErrNullRecord;
    JpegCodecState* s = props->state;
    destroyEncoder(s);
    destroyDecoder(s);
    std::free(s);
    props->state = nullptr;
    return jpegOk;
}
