// Patch matching of the image-primitive kit: the correlation of a small
// template with every position of a search region, and the squared distance
// it gives, for block matching without transforms.
//
// Each call runs on the calling thread (it is called from inside the parallel
// loops of the non-local filters), on the code path chosen at load. Arithmetic
// is plain IEEE single precision, one rounding per operation, no fused
// multiply-add; every sum runs in the same order on both paths (template rows
// in order, within a row left to right), so both paths give the same bits.
// Errors, with nothing written: a null pointer (kitStsNullPtrErr), then an empty
// template or region (kitStsSizeErr).
#pragma once

#include "kit/kit_types.h"

// For v < region.height and u < region.width:
//     c = prior[v][u] + sum over j < patch.height, i < patch.width of tpl[j][i] x src[v + j][u + i]
//     dst[v][u] = energy ? (base + energy[v][u]) + c x scale : c
// with the template sum taken first (from 0) and added to prior after; a null
// prior adds nothing, a null energy stores c. src rows are read up to
// kitPatchCorrReadWidth(region.width, patch.width) floats (beyond the region's
// last candidate: the caller pads them), region.height + patch.height - 1 rows.
// dst may be prior.
int kitPatchCorr_32f_C1R(const kit32f* tpl, int tplStep, ImSize patch, const kit32f* src, int srcStep,
                         const kit32f* prior, int priorStep, const kit32f* energy, int energyStep, kit32f base,
                         kit32f scale, kit32f* dst, int dstStep, ImSize region);

// The distance form alone, for correlations made elsewhere: for v < roi.height
// and u < roi.width,
//     dst[v][u] = (base + energy[v][u]) + corr[v][u] x scale
// (the same operations as kitPatchCorr_32f_C1R's distance form).
int kitCorrDistance_32f_C1R(const kit32f* corr, int corrStep, const kit32f* energy, int energyStep, kit32f base,
                            kit32f scale, kit32f* dst, int dstStep, ImSize roi);

// Floats of a source row kitPatchCorr_32f_C1R reads for a region `width` wide
// and a template `patchWidth` wide.
inline int kitPatchCorrReadWidth(int width, int patchWidth) { return (width + 7) / 8 * 8 + patchWidth - 1; }
