/*
 * Default tune settings of kelvo-enhance: a mild enhancement that suits most
 * photographs. The benchmark of vkKelvoRgb3 runs with these too.
 *
 * KE_DENOISE and KE_NONLOCAL are the denoise settings of a fixed-setting host
 * (the benchmark); kelvo-enhance itself chooses its denoise strength and mode
 * from the measured noise unless --denoise is given (kelvo_enhance.c,
 * chooseDenoise).
 */
#ifndef KELVO_ENHANCE_DEFAULTS_H
#define KELVO_ENHANCE_DEFAULTS_H

#define KE_LOCAL_CONTRAST 0.15
#define KE_LOCAL_CONTRAST_SIZE 64
#define KE_MID_BOOST 0.3
#define KE_TONE 0.15
#define KE_HEADROOM 0.0
#define KE_FLOOR 0.0
#define KE_DETAIL_RANGE 0.1
#define KE_DETAIL_SIZE 16
#define KE_DETAIL_EXPONENT 1.0
#define KE_DETAIL_GAIN 1.15
#define KE_DETAIL_MODE 0
#define KE_SHARPEN 1.2
#define KE_SATURATION_CONTRAST 0.0
#define KE_SATURATION_CONTRAST_SIZE 64
#define KE_SATURATION 1.05
#define KE_SATURATION_EXPONENT 0.97
#define KE_HUE_SHIFT 0.0
#define KE_DENOISE 0.2
#define KE_NONLOCAL 0
#define KE_DETAIL_RESTORE 0.3
#define KE_JPEG_ARTEFACTS 0.0
#define KE_SCALE 1
#define KE_QUALITY 92

#endif
