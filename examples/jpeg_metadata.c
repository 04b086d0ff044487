/*
 * kelvo-enhance's JPEG metadata (see jpeg_metadata.h).
 *
 * The files come from strangers, so nothing in a marker is trusted: libjpeg
 * reads each marker within its own length field (at most 65533 data bytes),
 * only markers kept whole are copied, and the profile's pieces are put
 * together by jpeg_read_icc_profile, which checks their numbering. The EXIF
 * block is not parsed at all: kelvo-enhance keeps the picture's size and
 * orientation, so the block's dimensions, orientation and thumbnail (whose
 * offsets count from inside the block) stay right when it is copied as it is.
 */
#include "jpeg_metadata.h"

#include <stdlib.h>
#include <string.h>

static int startsWith(const jpeg_saved_marker_ptr m, const char* signature, size_t length) {
    return m->data_length >= length && memcmp(m->data, signature, length) == 0;
}

/* EXIF ("Exif" and two zero bytes) and XMP (Adobe's namespaces: the packet and
 * its extension) blocks; other APP1 uses are left behind. */
static int carriedApp1(const jpeg_saved_marker_ptr m) {
    static const char exif[] = "Exif\0";         /* 6 bytes with the final zero */
    static const char xmp[] = "http://ns.adobe.com/"; /* both XMP namespaces */
    return m->marker == JPEG_APP0 + 1 && m->data_length == m->original_length &&
           (startsWith(m, exif, sizeof exif) || startsWith(m, xmp, sizeof xmp - 1));
}

void jpegMetadataKeep(j_decompress_ptr cinfo) {
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
}

/* Records the decoder's warnings instead of passing them on. */
static void noteWarning(j_common_ptr cinfo, int level) {
    if (level < 0) *(int*)cinfo->client_data = 1;
}

int jpegMetadataRead(j_decompress_ptr cinfo, JpegMetadata* m) {
    memset(m, 0, sizeof *m);
    if (cinfo->saw_JFIF_marker) {
        m->density = 1;
        m->densityUnit = cinfo->density_unit;
        m->xDensity = cinfo->X_density;
        m->yDensity = cinfo->Y_density;
    }
    int count = 0;
    for (jpeg_saved_marker_ptr k = cinfo->marker_list; k != NULL; k = k->next) count += carriedApp1(k);
    if (count > 0) {
        m->app1 = calloc((size_t)count, sizeof *m->app1);
        if (m->app1 == NULL) return 0;
        for (jpeg_saved_marker_ptr k = cinfo->marker_list; k != NULL; k = k->next) {
            if (!carriedApp1(k)) continue;
            JpegBlock* b = &m->app1[m->app1Count];
            b->data = malloc(k->data_length);
            if (b->data == NULL) return 0;
            memcpy(b->data, k->data, k->data_length);
            b->length = k->data_length;
            ++m->app1Count;
        }
    }
    /* A damaged profile (pieces missing, repeated or numbered beyond their
     * count) makes jpeg_read_icc_profile warn and give up; the picture itself
     * is fine, so the profile is dropped and the caller told. */
    int warned = 0;
    void* const clientData = cinfo->client_data;
    void (*const emit)(j_common_ptr, int) = cinfo->err->emit_message;
    cinfo->client_data = &warned;
    cinfo->err->emit_message = noteWarning;
    JOCTET* icc = NULL;
    unsigned int iccLength = 0;
    const boolean got = jpeg_read_icc_profile(cinfo, &icc, &iccLength);
    cinfo->err->emit_message = emit;
    cinfo->client_data = clientData;
    if (got && icc != NULL && iccLength > 0) {
        m->icc = icc;
        m->iccLength = iccLength;
    } else {
        free(icc);
        m->iccDropped = warned;
    }
    return 1;
}

int jpegMetadataPresent(const JpegMetadata* m) { return m->app1Count > 0 || m->icc != NULL; }

void jpegMetadataSetDensity(j_compress_ptr cinfo, const JpegMetadata* m) {
    if (!m->density) return;
    cinfo->density_unit = m->densityUnit;
    cinfo->X_density = m->xDensity;
    cinfo->Y_density = m->yDensity;
}

void jpegMetadataWrite(j_compress_ptr cinfo, const JpegMetadata* m) {
    for (int i = 0; i < m->app1Count; ++i)
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, m->app1[i].data, m->app1[i].length);
    /* Read back from at most 255 markers, the profile fits in 255 again. */
    if (m->icc != NULL) jpeg_write_icc_profile(cinfo, m->icc, m->iccLength);
}

void jpegMetadataFree(JpegMetadata* m) {
    for (int i = 0; i < m->app1Count; ++i) free(m->app1[i].data);
    free(m->app1);
    free(m->icc);
    memset(m, 0, sizeof *m);
}
