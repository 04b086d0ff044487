/*
 * kelvo-enhance's JPEG metadata: what it carries from a JPEG input into its
 * JPEG output. The EXIF and XMP blocks (APP1) are copied byte for byte, so the
 * orientation, the camera settings and the thumbnail stay as they were; the
 * ICC colour profile (APP2, possibly split over several markers) is
 * reassembled and written again; the JFIF pixel density is kept.
 */
#ifndef KELVO_EXAMPLES_JPEG_METADATA_H
#define KELVO_EXAMPLES_JPEG_METADATA_H

#include <stddef.h>
#include <stdio.h>   /* jpeglib.h uses FILE and size_t */
#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JpegBlock {
    unsigned char* data;
    unsigned length; /* at most 65533 bytes: one marker's data */
} JpegBlock;

typedef struct JpegMetadata {
    JpegBlock* app1; /* EXIF and XMP blocks in file order */
    int app1Count;
    unsigned char* icc; /* the whole profile, or NULL */
    unsigned iccLength;
    int iccDropped; /* the file's profile markers did not form one profile */
    int density;    /* the JFIF density below was in the file */
    UINT8 densityUnit;
    UINT16 xDensity, yDensity;
} JpegMetadata;

/* Asks the decoder to keep the APP1 and APP2 markers; call before jpeg_read_header. */
void jpegMetadataKeep(j_decompress_ptr cinfo);

/* Copies the metadata out of a decoder after jpeg_read_header, into *m (which
 * the caller releases with jpegMetadataFree). The decoder's warnings about a
 * damaged profile are not passed to its error manager: such a profile is left
 * out and m->iccDropped set. Returns 0 when memory ran out. */
int jpegMetadataRead(j_decompress_ptr cinfo, JpegMetadata* m);

/* True when *m holds something a JPEG output carries. */
int jpegMetadataPresent(const JpegMetadata* m);

/* Sets the density of an encoder (after jpeg_set_defaults) and writes the
 * markers (after jpeg_start_compress, before the first scanline). */
void jpegMetadataSetDensity(j_compress_ptr cinfo, const JpegMetadata* m);
void jpegMetadataWrite(j_compress_ptr cinfo, const JpegMetadata* m);

void jpegMetadataFree(JpegMetadata* m);

#ifdef __cplusplus
}
#endif

#endif
