/*
 * kelvo-enhance's JPEG metadata (see jpeg_metadata.h).
 *
 * The files come from strangers, so nothing in a marker is trusted: each
 * marker is read within its own length field and within the file, and the
 * profile's pieces are put together only when their numbering makes one
 * profile (each piece 1 to n once, the same n in all, some data), as libjpeg's
 * own reader demands. The EXIF block is not parsed at all: kelvo-enhance keeps
 * the picture's size and orientation, so the block's dimensions, orientation
 * and thumbnail (whose offsets count from inside the block) stay right when it
 * is copied as it is. The decoder is not asked to keep any marker (it passes
 * over them in constant time each); the blocks kept are copied out of the file.
 */
#include "jpeg_metadata.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Marker signatures, with their final zero bytes. */
static const char EXIF_SIGNATURE[] = "Exif\0";                                 /* 6 bytes */
static const char XMP_SIGNATURE[] = "http://ns.adobe.com/xap/1.0/";            /* 29 bytes */
static const char XMP_EXTENSION_SIGNATURE[] = "http://ns.adobe.com/xmp/extension/"; /* 35 bytes */
static const char ICC_SIGNATURE[] = "ICC_PROFILE";                              /* 12 bytes */
#define ICC_HEADER 14            /* the signature, the piece's number and the count of pieces */
#define XMP_GUID 32              /* the extension's name: 32 hexadecimal digits */
#define XMP_EXTENSION_HEADER (35 + XMP_GUID + 8) /* then its whole length and this piece's offset */

enum { MARKER_APP1 = 0xE1, MARKER_APP2 = 0xE2, MARKER_COM = 0xFE, MARKER_SOS = 0xDA, MARKER_EOI = 0xD9 };

/* One marker segment: its code and its data (after the length field). */
typedef struct Segment {
    int marker;
    const unsigned char* data;
    unsigned length;
} Segment;

/* The segments of the file's header, one at a time: from the start-of-image
 * marker up to the first scan (or the end of the image, or the first thing
 * that is not a marker). */
typedef struct SegmentReader {
    const unsigned char* file;
    size_t size, at;
} SegmentReader;

static int nextSegment(SegmentReader* r, Segment* s) {
    for (;;) {
        if (r->at >= r->size || r->file[r->at] != 0xFF) return 0;
        while (r->at < r->size && r->file[r->at] == 0xFF) ++r->at; /* fill bytes */
        if (r->at >= r->size) return 0;
        const int marker = r->file[r->at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue; /* no length */
        if (marker == 0x00 || marker == MARKER_SOS || marker == MARKER_EOI) return 0;
        if (r->size - r->at < 2) return 0;
        const unsigned length = (unsigned)r->file[r->at] << 8 | r->file[r->at + 1];
        if (length < 2 || r->size - r->at < length) return 0;
        s->marker = marker;
        s->data = r->file + r->at + 2;
        s->length = length - 2;
        r->at += length;
        return 1;
    }
}

static int startsWith(const Segment* s, int marker, const char* signature, size_t length) {
    return s->marker == marker && s->length >= length && memcmp(s->data, signature, length) == 0;
}

static int keep(JpegBlock* b, const unsigned char* data, unsigned length) {
    b->data = malloc(length > 0 ? length : 1);
    if (b->data == NULL) return 0;
    memcpy(b->data, data, length);
    b->length = length;
    return 1;
}

/* The profile's pieces as libjpeg's reader takes them; `bad` once they cannot
 * form one profile (the reading of pieces stops there). */
typedef struct IccPieces {
    const unsigned char* data[256];
    unsigned length[256];
    int count; /* the pieces the first one announced, 0 before it */
    int bad;
} IccPieces;

static void notePiece(IccPieces* p, const Segment* s) {
    if (p->bad) return;
    const int number = s->data[12], count = s->data[13];
    if (p->count == 0) p->count = count;
    if (count != p->count || number == 0 || number > count || p->data[number] != NULL) {
        p->bad = 1;
        return;
    }
    p->data[number] = s->data + ICC_HEADER;
    p->length[number] = s->length - ICC_HEADER;
}

/* The whole profile into m, or m->iccDropped when the pieces were there but
 * make none. Returns 0 when memory ran out. */
static int assembleProfile(const IccPieces* p, JpegMetadata* m) {
    if (p->count == 0 && !p->bad) return 1; /* no profile */
    size_t total = 0;
    for (int k = 1; k <= p->count && !p->bad; ++k) {
        if (p->data[k] == NULL) {
            m->iccDropped = 1; /* a piece is missing */
            return 1;
        }
        total += p->length[k];
    }
    if (p->bad || total == 0) {
        m->iccDropped = 1;
        return 1;
    }
    m->icc = malloc(total);
    if (m->icc == NULL) return 0;
    for (int k = 1; k <= p->count; ++k) {
        memcpy(m->icc + m->iccLength, p->data[k], p->length[k]);
        m->iccLength += p->length[k];
    }
    return 1;
}

/* The extension the XMP packet names (xmpNote:HasExtendedXMP, as an attribute
 * or an element): its 32 hexadecimal digits into guid; 0 when it names none. */
static int extensionName(const JpegBlock* xmp, char guid[XMP_GUID]) {
    static const char key[] = "HasExtendedXMP";
    const size_t n = sizeof key - 1;
    for (size_t i = 0; xmp->data != NULL && i + n <= xmp->length; ++i) {
        if (memcmp(xmp->data + i, key, n) != 0) continue;
        size_t at = i + n;
        for (int skipped = 0; at < xmp->length && skipped < 8 && xmp->data[at] != '\0' &&
                              strchr("=\"'> \t\r\n", xmp->data[at]);
             ++skipped)
            ++at;
        int digits = 0;
        while (digits < XMP_GUID && at + (size_t)digits < xmp->length && xmp->data[at + digits] != '\0' &&
               strchr("0123456789ABCDEFabcdef", xmp->data[at + digits]))
            ++digits;
        if (digits == XMP_GUID) {
            memcpy(guid, xmp->data + at, XMP_GUID);
            return 1;
        }
    }
    return 0;
}

static uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* A piece of the named extension that continues the ones kept: its offset is
 * where they end, and it stays within the extension's whole length (which
 * the first piece sets). Pieces out of order, repeated or of another
 * extension are passed over. */
static int continuesExtension(const Segment* s, const char guid[XMP_GUID], uint32_t* whole, uint32_t kept) {
    if (!startsWith(s, MARKER_APP1, XMP_EXTENSION_SIGNATURE, sizeof XMP_EXTENSION_SIGNATURE) ||
        s->length < XMP_EXTENSION_HEADER || memcmp(s->data + 35, guid, XMP_GUID) != 0)
        return 0;
    const uint32_t length = bigEndian32(s->data + 35 + XMP_GUID), offset = bigEndian32(s->data + 39 + XMP_GUID);
    const uint32_t piece = s->length - XMP_EXTENSION_HEADER;
    if (kept == 0) *whole = length;
    return length == *whole && offset == kept && piece > 0 && piece <= *whole - kept;
}

/* The pieces of the extension named `guid`, in order, into m. */
static int readExtension(const unsigned char* file, size_t size, const char guid[XMP_GUID], JpegMetadata* m) {
    int count = 0;
    uint32_t whole = 0, kept = 0;
    SegmentReader r = {file, size, 2};
    Segment s;
    while (nextSegment(&r, &s))
        if (continuesExtension(&s, guid, &whole, kept)) {
            kept += s.length - XMP_EXTENSION_HEADER;
            ++count;
        }
    if (count == 0 || kept != whole) return 1; /* none, or not all of it: left out */
    m->xmpExtended = calloc((size_t)count, sizeof *m->xmpExtended);
    if (m->xmpExtended == NULL) return 0;
    kept = 0;
    r.at = 2;
    while (nextSegment(&r, &s) && m->xmpExtendedCount < count)
        if (continuesExtension(&s, guid, &whole, kept)) {
            if (!keep(&m->xmpExtended[m->xmpExtendedCount], s.data, s.length)) return 0;
            kept += s.length - XMP_EXTENSION_HEADER;
            ++m->xmpExtendedCount;
        }
    return 1;
}

int jpegMetadataRead(const unsigned char* file, size_t size, JpegMetadata* m) {
    memset(m, 0, sizeof *m);
    if (size < 2 || file[0] != 0xFF || file[1] != 0xD8) return 1;
    IccPieces* icc = calloc(1, sizeof *icc);
    if (icc == NULL) return 0;
    SegmentReader r = {file, size, 2};
    Segment s;
    int ok = 1;
    while (ok && nextSegment(&r, &s)) {
        if (m->exif.data == NULL && startsWith(&s, MARKER_APP1, EXIF_SIGNATURE, sizeof EXIF_SIGNATURE))
            ok = keep(&m->exif, s.data, s.length);
        else if (m->xmp.data == NULL && startsWith(&s, MARKER_APP1, XMP_SIGNATURE, sizeof XMP_SIGNATURE))
            ok = keep(&m->xmp, s.data, s.length);
        else if (m->comment.data == NULL && s.marker == MARKER_COM)
            ok = keep(&m->comment, s.data, s.length);
        else if (startsWith(&s, MARKER_APP2, ICC_SIGNATURE, sizeof ICC_SIGNATURE) && s.length >= ICC_HEADER)
            notePiece(icc, &s);
    }
    ok = ok && assembleProfile(icc, m);
    free(icc);
    char guid[XMP_GUID];
    if (ok && extensionName(&m->xmp, guid)) ok = readExtension(file, size, guid, m);
    return ok;
}

void jpegMetadataReadDensity(j_decompress_ptr cinfo, JpegMetadata* m) {
    if (!cinfo->saw_JFIF_marker) return;
    m->density = 1;
    m->densityUnit = cinfo->density_unit;
    m->xDensity = cinfo->X_density;
    m->yDensity = cinfo->Y_density;
}

int jpegMetadataPresent(const JpegMetadata* m) {
    return m->exif.data != NULL || m->xmp.data != NULL || m->comment.data != NULL || m->icc != NULL;
}

void jpegMetadataSetDensity(j_compress_ptr cinfo, const JpegMetadata* m) {
    if (!m->density) return;
    cinfo->density_unit = m->densityUnit;
    cinfo->X_density = m->xDensity;
    cinfo->Y_density = m->yDensity;
}

static void writeBlock(j_compress_ptr cinfo, int marker, const JpegBlock* b) {
    if (b->data != NULL) jpeg_write_marker(cinfo, marker, b->data, b->length);
}

void jpegMetadataWrite(j_compress_ptr cinfo, const JpegMetadata* m) {
    writeBlock(cinfo, JPEG_APP0 + 1, &m->exif);
    writeBlock(cinfo, JPEG_APP0 + 1, &m->xmp);
    for (int i = 0; i < m->xmpExtendedCount; ++i) writeBlock(cinfo, JPEG_APP0 + 1, &m->xmpExtended[i]);
    /* Read from at most 255 markers, the profile fits in 255 again. */
    if (m->icc != NULL) jpeg_write_icc_profile(cinfo, m->icc, m->iccLength);
    writeBlock(cinfo, JPEG_COM, &m->comment);
}

void jpegMetadataFree(JpegMetadata* m) {
    free(m->exif.data);
    free(m->xmp.data);
    for (int i = 0; i < m->xmpExtendedCount; ++i) free(m->xmpExtended[i].data);
    free(m->xmpExtended);
    free(m->comment.data);
    free(m->icc);
    memset(m, 0, sizeof *m);
}
