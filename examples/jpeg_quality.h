/*
 * kelvo-enhance's JPEG quality estimate: the quality a JPEG file was written
 * at, read from its luminance quantisation table, and the strength of the
 * JPEG-artefact stage that suits it.
 */
#ifndef KELVO_EXAMPLES_JPEG_QUALITY_H
#define KELVO_EXAMPLES_JPEG_QUALITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The quality (1 to 100, on the common scale of the standard's example tables)
 * whose luminance table is nearest to `table` (64 steps in natural order).
 * *exact is set to 1 when the table is that quality's table exactly. */
int estimateJpegQuality(const uint16_t table[64], int* exact);

/* The JPEG-artefact strength for a file of that quality: 0 from
 * JPEG_CLEAN_QUALITY up, where the artefacts are not visible; below it the
 * strength whose round trips run at the file's own quality. */
#define JPEG_CLEAN_QUALITY 90
double jpegArtefactStrength(int quality);

#ifdef __cplusplus
}
#endif

#endif
