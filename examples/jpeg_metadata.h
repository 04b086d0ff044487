/*
 * kelvo-enhance's JPEG metadata: what it carries from a JPEG input into its
 * JPEG output. The program reads the file's markers itself, in one pass over
 * the bytes before the first scan, and keeps what a photo needs: the first
 * EXIF block and the first XMP packet (APP1), copied byte for byte so that the
 * orientation, the camera settings and the thumbnail stay as they were, the
 * pieces of the extended XMP that packet names, the ICC colour profile (APP2,
 * possibly split over several markers), reassembled and written again, and the
 * first comment (COM). Every other marker is passed over without a copy, so a
 * file of many markers costs time in proportion to its size and memory in
 * proportion to what is kept. The JFIF pixel density is kept as well.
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
    unsigned char* data; /* NULL: none */
    unsigned length;     /* at most 65533 bytes: one marker's data */
} JpegBlock;

typedef struct JpegMetadata {
    JpegBlock exif;         /* the first EXIF block (APP1) */
    JpegBlock xmp;          /* the first XMP packet (APP1) */
    JpegBlock* xmpExtended; /* the pieces of the extended XMP the packet names, in file order */
    int xmpExtendedCount;
    JpegBlock comment;      /* the first comment (COM) */
    unsigned char* icc;     /* the whole profile, or NULL */
    unsigned iccLength;
    int iccDropped; /* the file's profile markers did not form one profile */
    int density;    /* the JFIF density below was in the file */
    UINT8 densityUnit;
    UINT16 xDensity, yDensity;
} JpegMetadata;

/* Reads the metadata from the markers of a JPEG file in memory (size bytes
 * from its first, the start-of-image marker) into *m, which the caller
 * releases with jpegMetadataFree. Reads up to the first scan, within each
 * marker's length; a file whose markers stop making sense there ends the
 * reading (the decoder reports what is wrong). Returns 0 when memory ran out. */
int jpegMetadataRead(const unsigned char* file, size_t size, JpegMetadata* m);

/* The JFIF density of a decoder after jpeg_read_header, into *m. */
void jpegMetadataReadDensity(j_decompress_ptr cinfo, JpegMetadata* m);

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
