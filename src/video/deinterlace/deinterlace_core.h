// Motion-compensated field deinterlacing core: rebuilds the missing lines of one
// field tile from the current field and its eight nearest fields in time.
//
// deinterlaceCore(window, A, B, settings) over one-plane 8-bit and 16-bit fields
// (Plane<unsigned char>, Plane<short>) and three-plane 8-bit fields:
//  - window.fields: F0, the current field; P1..P4 the earlier fields and N1..N4
//    the later ones, nearest in time first, cut as the tile wrappers cut them
//    (deinterlace_tiles.h): P1, P3, N1, N3 have the other parity and their row r
//    lies halfway between F0's rows r and r + 1, P2, P4, N2, N4 the current
//    parity. All have F0's w x h (each plane read with its own step).
//  - A becomes a copy of F0; B the other parity's rows: B's row r the estimate of
//    the row halfway between F0's rows r and r + 1. A and B are reallocated to
//    F0's size when theirs differs. The nine inputs are only read.
//  - Work happens in the window of (w - 64) x (h - 64) samples at (32, 32).
//  - With a needed part (window.needed, one-plane members): A = F0 only within
//    the part; the candidates, the clamp and the blend cover the part widened
//    by 2 and clipped to the window, the base estimate and the smoothed fields
//    only what the part, those steps and the velocity search read. Every sample
//    of the part (but B's last row, never written) is what a call without it
//    gives; the rest of A and B is left undefined.
//
// Steps:
//  1. A = F0. When the window is smaller than 2 x 2 or candidates is outside 1..6
//     (or an input field is smaller than F0 or holds no samples): B = F0, result 0.
//  2. Base estimate: B's rows 0 .. h-2 = rounded mean of F0's rows r and r + 1
//     (halves to even) over the whole width; B's last row is not written.
//  3. When noiseLevel < 0.50001 or is NaN: result 1 with nothing else written.
//     The 16-bit member receives noise levels x 128 and keeps the same gate, so a
//     noise level of 0.3 stops an 8-bit caller here but not a 16-bit one (38.4).
//  4. Smoothed copies (3 x 3 Gaussian) of F0, B and the eight neighbours; one
//     candidate buffer of `candidates` slots with companion costs.
//  5. Spatial pass, when temporalBias < 0.95 (single precision): five
//     directional interpolations of F0 (slopes -2..2), their costs raised by
//     trunc(noiseLevel) saturated to the sample type.
//  6. The values inserted so far are clamped between the two F0 rows around each
//     missing sample.
//  7. Temporal pass, when temporalBias > 0.05: the tile velocity (searchVelocity)
//     and 35 deviations around it, each proposed from the past (backward) and from
//     the future (forward): values from P1 / N1; then 8 half-pixel deviations from
//     the current-parity fields P2 / N2, rows above and below.
//  8. B's window = weighted mean of the base estimate and the kept candidates
//     (blendCandidates, weight baseWeight for the base).
//  9. showConfidence non-zero: the buffer's confidence plane replaces the window
//     of A and of B.
// Equal costs keep insertion order: spatial slopes -2..2, then the temporal pass
// (backward before forward at each deviation), then the third pass.
//
// Result 1 after processing. Throws MemoryException when work memory cannot be
// had; its own planes are released, A and B hold what steps 1 and 2 wrote.
//
// On three-plane 8-bit fields (Y, Cb, Cr), the same algorithm with these
// differences (chromaWeight and sigmas are read by this member only):
//  - base estimate: the half-row phase filter of all three planes (phaseFilter_8u_P3
//    at phase (0, 1)); the outer 3 rows and columns, which the filter leaves, are
//    replicated from the inside right away, so B is whole on every way out
//    (noise gate included);
//  - smoothing, the velocity search and the costs use luma; the generators add a
//    chroma term scaled by trunc(64 x chromaWeight) taken as an 8-bit constant
//    (its low byte, so it wraps: 4.0 gives 0) and smooth their costs with
//    sigmas[0] (spatial) and sigmas[1] (temporal and third pass); a null sigmas
//    smooths nothing;
//  - the temporal pass runs dx = -4 .. 4 (45 deviations, 111 candidates in all);
//  - bounds move whole colours: the row below, replaced by the row above where
//    the above's luma is smaller (lower bound) or greater (upper bound); equal
//    lumas keep the row below;
//  - showConfidence writes the confidence into plane 2 of A's and B's windows only.
//
// No state; every call owns its work planes, so calls on distinct outputs may run
// concurrently (one thread per tile).
#pragma once

#include <array>
#include <cstddef>

#include "image/plane.h"

// The nine fields of one tile, in the core's order: F0; P1..P4; N1..N4.
template <typename F>
struct FieldWindow {
    std::array<const F*, 9> fields;
    // The part of A and B the caller reads (field coordinates); empty: all of
    // them. A caller that reads only the inside of a tile saves the work
    // outside it (see above); the three-plane member works on its whole window
    // whatever the part.
    ImRect needed{0, 0, 0, 0};

    const F& current() const { return *fields[0]; }
    const F& earlier(int k) const { return *fields[static_cast<std::size_t>(k)]; }    // k = 1..4
    const F& later(int k) const { return *fields[static_cast<std::size_t>(4 + k)]; }  // k = 1..4

    // The window of nine fields held in that order (an array, a vector...).
    template <typename Nine>
    static FieldWindow of(const Nine& nine) {
        FieldWindow w{};
        for (std::size_t i = 0; i < 9; ++i) w.fields[i] = &nine[i];
        return w;
    }
};

// Settings of one core call.
struct DeinterlaceSettings {
    float noiseLevel;         // sample units (the 16-bit callers pass 8-bit levels x 128)
    float baseWeight;         // weight of the base estimate in the blend
    int candidates;           // slots kept per sample, 1..6
    float temporalBias;       // 0 spatial only .. 1 temporal only
    int showConfidence = 0;   // non-zero: the confidence map replaces the window
    float chromaWeight = 0.0f;        // three-plane fields: weight of the chroma term
    const float* sigmas = nullptr;    // three-plane fields: cost smoothing, spatial then temporal
};

template <typename F>
int deinterlaceCore(const FieldWindow<F>& window, F& A, F& B, const DeinterlaceSettings& settings);

extern template int deinterlaceCore(const FieldWindow<Plane<unsigned char>>&, Plane<unsigned char>&,
                                    Plane<unsigned char>&, const DeinterlaceSettings&);
extern template int deinterlaceCore(const FieldWindow<Plane<short>>&, Plane<short>&, Plane<short>&,
                                    const DeinterlaceSettings&);
extern template int deinterlaceCore(const FieldWindow<Planes3<unsigned char>>&, Planes3<unsigned char>&,
                                    Planes3<unsigned char>&, const DeinterlaceSettings&);

// Cost factors (64ths) of the candidates for one temporalBias.
struct DeinterlaceFactors {
    int spatial[5];      // slope -2 .. 2
    int temporal[9][5];  // [dx + 4][dy + 2]; the one-plane members use dx = -3 .. 3
    int third[4];        // k = -3, -1, 1, 3
};
DeinterlaceFactors deinterlaceFactors(float temporalBias);
