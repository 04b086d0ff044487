// Block matching of the non-local filters: for reference patches laid on a
// regular grid over one to three guide planes, the squared distance from the
// reference patch to every patch of a search window around it, for all window
// positions at once.
//
// The distance of the candidate at (u, v) of the window is
//     sum over the guides of  E(reference) + E(candidate) - 2 C(u, v),
// E a patch energy (sum of squares) and C the correlation of the reference with
// the window. Where a window row and its references lie inside the image
// (every window but those at the borders), C comes from products shared by
// displacement (kitShiftCorr_32f_C1R): each pixel's product with the pixel a
// displacement away is summed once per column for a row of windows and serves
// every reference over that column. At the borders C is summed directly
// (kitPatchCorr_32f_C1R) with one guide or a window size that is not a power of
// two, where that costs less, the left references' maps carried over from the
// window before (the same reference, shifted by the windows' offset); otherwise
// it is taken by 2-D FFT: per guide the window's transform (one per window and
// guide) times the transform of the reversed reference patch, the products
// summed over the guides and transformed back once.
// What happens with each distance map is left to a derived class through three
// virtual operations: `newWork` (one work record per band), `TFdoABlock` (one
// call per reference patch) and `freeWork`.
//
// Grid: windows advance by 2 stepY rows and by stepX columns; each window serves
// four references (rows y and y + stepY, columns x and x + stepX, each clamped to
// the last patch position), so every reference row is visited once and every
// reference column between the first and the last twice. The window origin is
// the reference origin less (window - patch - step) / 2, clamped into the image.
//
// Decisions of this implementation:
//  - Patch energies: `computeSSI` fills each `ssi` image with the energy of the
//    patch at every position (x <= width - patchW, y <= height - patchH; 0
//    elsewhere), summed in double and rounded once. A summed-area table in single
//    precision loses the energies of a 1024 x 1024 block: its entries reach about
//    2.6e5 (ulp 0.03) and the four-term differences of measured luma carried
//    errors up to 0.35 against patch energies near 13 - more than the distance of
//    two well-matched noisy patches.
//  - The rows of windows are cut into bands of two window rows (their number
//    depends on the image alone), and `proc` runs the bands as the tasks of one
//    team loop, in index order, each on the search buffers of the thread that
//    takes it. Within a window row the reference transforms of a window's right
//    column serve as the left column's of the next window. Every band has a work
//    record of its own (`newWork` on the thread that runs the band), and the
//    records go to `freeWork` in band order, one band at a time (by whichever
//    thread completes the lowest band not yet freed), so a derived class can
//    hand a band's results over to shared images there without a lock and with
//    a summation order that does not depend on the thread count.
//  - With two or three guides the windows' and references' products are summed
//    over the guides in the frequency domain before one inverse transform, and
//    the candidates' energies come from one map of the guides' summed energies.
//  - An exception inside a band (work-record errors, 111, 103, std::bad_alloc)
//    stops the remaining windows of every band; each band's buffers and work
//    record are released, and the first band's exception (in band order) is
//    rethrown on the calling thread unchanged.
//  - `proc` refuses (4) geometries the search cannot run: a guide smaller than
//    the window, a step below 1, a window smaller than patch + step, or plans
//    that no longer fit the window fields; it returns 2 when the guides differ in
//    size, 4 for a null guide.
//  - Band images are checked for a broken guard row (103) where the distance
//    images are released; `ssi` images when they are replaced.
//
// The object owns its plans and images; it is abstract, not copyable, and
// destroyed only as part of a derived object (its destructor is protected and
// not virtual: nothing deletes a filter through this base). One `proc` call at a
// time per object; distinct objects are independent.
#pragma once

#include <cstddef>
#include <memory>

#include "enhance/fft_plans.h"
#include "image/img.h"

// Base of one band's work record. Derived filters extend it.
struct NLWork {};

class CNLBase {
public:
    int patchW;  // patch size (always square here)
    int patchH;
    int stepX;  // spacing of reference patches
    int stepY;
    int windowW;  // search window size
    int windowH;
    int width = 0;  // size of the energy images
    int height = 0;
    int guideCount = 0;                   // energy images in use (1..3)
    std::unique_ptr<GIMG<float>> ssi[3];  // patch-energy maps of the guide planes
    std::unique_ptr<GIMG<float>> energySum;  // their sum, guide by guide, when there are two or three
    int planW;                            // transform size
    int planH;
    int paddedW;           // floats per row of a transform buffer: (planW & ~1) + 2
    FftwPlan forwardPlan;  // real-to-complex, planH x planW, in place
    FftwPlan inversePlan;  // complex-to-real, same shape

    // Patch patch x patch, reference step trunc(patch / 3 + 0.5), window
    // window x window; makes the plans. Throws 106 when no plan can be made (a
    // patch or window below 1 included), 107 when the planning buffer cannot be
    // allocated.
    CNLBase(int patch, int window);
    // Patch 8, step 3, window 32.
    CNLBase();

    CNLBase(const CNLBase&) = delete;
    CNLBase& operator=(const CNLBase&) = delete;

    // One band's work record (called at most once per band, before the band's
    // first TFdoABlock call and on the thread that makes it).
    virtual NLWork* newWork() = 0;
    // Consumes the distance map of one reference patch at (refX, refY), window
    // origin (windowX, windowY): distance[v][u] is the distance to the candidate
    // at (windowX + u, windowY + v) for u <= windowW - patchW, v <= windowH -
    // patchH; other cells hold refEnergy (the reference's energy summed over the
    // guides). The map may be changed. The result is ignored.
    virtual int TFdoABlock(NLWork* work, int refX, int refY, int windowX, int windowY, float refEnergy,
                           GIMG<float>* distance) = 0;
    // Releases a record made by newWork (null: nothing). Called at each band's
    // end, in band order, one band at a time.
    virtual void freeWork(NLWork* work) = 0;

    // Block matching over count guide planes of one size (at least the window):
    // calls the three operations. Returns 0; 4 when count is outside 1..3, a
    // guide is null or the geometry cannot run (see above); 2 when the guides
    // differ in size. Nothing is called on a refusal. The search and its
    // schedule over the team are in nl_block_search.cpp.
    int proc(GIMG<float>** guides, int count);

    // Makes `count` energy images of width x height (keeps those of that size
    // when the count is unchanged). count outside 1..3: nothing. Throws 103 after
    // replacing when a replaced image had a broken guard row.
    void allocSSI(int width, int height, int count);
    // Fills the energy images from guides[0 .. guideCount - 1] (the size given to
    // allocSSI; read whole), one plane per thread.
    void computeSSI(GIMG<float>** guides);
    // Energy of the patch at (x, y) of energy image `plane` (valid after computeSSI).
    float patchEnergy(int plane, int x, int y) const { return *ssi[plane]->pixel(x, y); }

    // 0 when proc can run on guides of width x height, else 4.
    int checkGeometry(int width, int height) const;

    // Plans for the current window fields (the old plans are destroyed).
    void makePlans();
    // Patch 8, step 3, window 32; releases the energy images; makes no plans
    // (proc refuses until makePlans). Returns 0.
    int setDefaults();

    // Threads a proc call works on: the team size outside a parallel region, 1
    // inside one.
    static int bandThreads();

protected:
    ~CNLBase();
};
