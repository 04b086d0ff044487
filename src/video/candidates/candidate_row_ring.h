// Work rows of the generators that make a candidate row by row and insert each
// row into a candidate buffer at once (candidate_insert_rows.h): the planes a
// smoothing step reads live only as a short ring of rows, and the candidate's
// cost, companion and value exist one row at a time, so a candidate's planes
// are never written whole and its rows stay in the first-level cache.
//
// The rows come out of one plane the caller keeps across calls (sized here at
// the first call of a block width). Everything here is inlined into the
// generator's row kernel, so it is compiled for the kernel's code path.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "image/plane.h"
#include "kit/kit_box_rows.h"
#include "kit/kit_engine.h"
#include "video/candidates/candidate_insert_rows.h"

namespace candidate_rows {

// Rows a ring holds: a row kernel at row y keeps rows y - 4 .. y + 3 (the box
// of radius 2 reads y - 2 .. y + 2 for its means and y - 2, y + 3 for the
// column sums of the row below).
inline constexpr int kRingRows = 8;

// A ring of kRingRows rows: row r of the plane it stands for is slot r mod kRingRows.
template <typename T>
struct RowRing {
    T* base = nullptr;
    int step = 0;
    KIT_INLINE T* row(int r) const { return kit::rowPtr(base, step, r & (kRingRows - 1)); }
};

// The work plane's layout: `sets` sets of rows (one per candidate a kernel
// makes at once), each of `rings` rings, then `rows` single rows of T, then the
// box's two rows of column sums (each twice a row of T: the sums are twice as
// wide as T); set(k) is the layout of set k.
template <typename T>
struct WorkRows {
    Plane<T>* plane;
    int rings, rows, sets = 1, at = 0;

    static int height(int rings, int rows, int sets) { return sets * (rings * kRingRows + rows + 4); }
    // Sizes the plane for rows of width samples (kept when it holds them), to
    // the padded width of kit::forPaddedRowBlocks where an int holds that, so
    // that an insertion may run the work rows in whole blocks.
    WorkRows(Plane<T>& p, int width, int ringCount, int rowCount, int setCount = 1)
        : plane(&p), rings(ringCount), rows(rowCount), sets(setCount) {
        const int h = height(rings, rows, sets);
        const long long padded = kit::paddedRowWidth(width);
        const int w = padded <= INT_MAX ? static_cast<int>(padded) : width;
        if (p.width < w || p.height < h || !p.holds()) p.reallocate(w, h);
    }
    // Whether the rows hold the padded width of rows of width samples.
    bool holdsPadded(int width) const { return kit::holdsPaddedBlocks<T>(plane->step, width); }
    WorkRows set(int k) const {
        WorkRows s = *this;
        s.at = k * (rings * kRingRows + rows + 4);
        return s;
    }
    RowRing<T> ring(int i) const { return RowRing<T>{plane->row(at + i * kRingRows), plane->step}; }
    T* single(int i) const { return plane->row(at + rings * kRingRows + i); }
    // Column-sum row k (0 or 1).
    kit::box_rows::SumOf<T>* sums(int k) const {
        return reinterpret_cast<kit::box_rows::SumOf<T>*>(plane->row(at + rings * kRingRows + rows + 2 * k));
    }
};

// The box mean of radius R (mask 33: R = 1; 55: R = 2) inset by 2 over a
// block of width x height made row by row into a ring: row y of the box
// (2 <= y < height - 2, columns 2 .. width - 3) from the ring's rows y - R .. y + R,
// as the kit's box filter gives it (kit_box_rows.h). The rows are asked for in
// order; the first boxed row sums its columns in full. Row y's column sums
// are in col[y & 1], and each boxed row makes those of the row below (from
// the ring's rows y - R and y + R + 1: the ring must be fed kAhead rows ahead)
// before it takes its own means, so the means never read sums just stored.
//
// The ring holds costs: 16-bit ones are 0 .. 32767 (the generators' rings
// hold differences, their saturated sums and means). That range lets the
// 16-bit box take two steps the kit's, made for any sample, cannot: the
// column sums move by the entering row less the leaving one, formed in 16
// bits and widened once (nextCostSums), and the means of sums that are 0 or
// above need no offset (costMeans).
template <typename T, int R>
struct InsetBox {
    using Sum = kit::box_rows::SumOf<T>;
    static constexpr int kDivisor = (2 * R + 1) * (2 * R + 1);
    static constexpr int kAhead = R + 1 > 2 ? R + 1 : 2;
    RowRing<T> src;
    Sum* col[2];
    int width, height;

    // Whether row y has a boxed part (a block without an inside has none).
    KIT_INLINE bool boxed(int y) const { return width > 4 && height > 4 && y >= 2 && y < height - 2; }

    // Where row y has a boxed part: the box through post into d[2 .. width - 3]
    // and edge(x) at the two outer columns on each side, and true; else nothing
    // written and false (the caller makes the unboxed row).
    template <typename Edge, typename Post = kit::box_rows::SameMean>
    KIT_INLINE bool boxOrEdge(int y, T* d, const Edge& edge, const Post& post = {}) const {
        if (!boxed(y)) return false;
        row(y, d, post);
        for (const int x : {0, 1, width - 2, width - 1}) d[x] = edge(x);
        return true;
    }

    // Box row y through post into d[2 .. width - 3].
    template <typename Post = kit::box_rows::SameMean>
    KIT_INLINE void row(int y, T* d, const Post& post = {}) const {
        const int m = width - 4 + 2 * R, x0 = 2 - R;
        Sum* const sums = col[y & 1];
        if (y == 2) {
            const T* rows[2 * R + 1];
            for (int j = 0; j < 2 * R + 1; ++j) rows[j] = src.row(y + R - j) + x0;
            kit::box_rows::columnSums<T, R, false>(rows, sums, m);
        }
        if constexpr (sizeof(T) == 2) {
            if (y + 1 < height - 2)
                nextCostSums(sums, col[(y + 1) & 1], src.row(y + R + 1) + x0, src.row(y - R) + x0, m);
            costMeans(sums, d + 2, width - 4, post);
        } else {
            if (y + 1 < height - 2)
                kit::box_rows::nextColumnSums<T>(sums, col[(y + 1) & 1], src.row(y + R + 1) + x0, src.row(y - R) + x0,
                                                 m);
            kit::box_rows::finishRow<T, R, false, kDivisor>(sums, d + 2, width - 4, post);
        }
    }

    // next[t] = col[t] + in[t] - leaving[t] over [0, m) for rows of 16-bit
    // costs: in - leaving lies in -32767 .. 32767, so it is formed in the
    // samples' own 16-bit lanes and widened once (not both rows widened).
    KIT_INLINE static void nextCostSums(const Sum* __restrict col, Sum* __restrict next, const T* __restrict in,
                                       const T* __restrict leaving, int m) {
        kit::forRowBlocks<Sum>(m, [&](int t0, auto k, auto) KIT_INLINE_LAMBDA {
            for (int t = t0; t < t0 + k; ++t) {
                const auto step =
                    static_cast<T>(static_cast<std::uint16_t>(in[t]) - static_cast<std::uint16_t>(leaving[t]));
                next[t] = col[t] + static_cast<Sum>(step);
            }
        });
    }

    // d[t] = post(the rounded mean of the window whose column sums are
    // col[t .. t + 2R]), t in [0, n), for sums of 16-bit costs (0 .. 32767
    // kDivisor, below 2^20), as the kit's box gives it: kDivisor is odd, so
    // the mean is floor((s + kDivisor / 2) / kDivisor), and u = s + kDivisor / 2
    // + 1/2 is exact in a float; u / kDivisor (below 2^15) lies at least
    // 1 / (2 kDivisor) from every integer, and its product with the rounded
    // reciprocal strays less than 2^-22 of it (below 1/128) in any rounding
    // mode, so the truncated product is the mean. post (the caller's next step
    // on the mean) takes the mean in its 16-bit lane, while it is in a
    // register. Out of place: the last row block may write samples done again.
    template <typename Post>
    KIT_INLINE static void costMeans(const Sum* col, T* __restrict d, int n, const Post& post) {
        static_assert(kDivisor % 2 == 1 && kDivisor <= 25, "odd divisors up to 25");
        constexpr float kHalf = static_cast<float>(kDivisor / 2) + 0.5f;
        constexpr float kInverse = 1.0f / static_cast<float>(kDivisor);
        kit::forRowBlocksHalfEnd<T>(n, [&](int t0, auto k, auto) KIT_INLINE_LAMBDA {
            for (int t = t0; t < t0 + k; ++t) {
                Sum s = 0;
                for (int i = 0; i < 2 * R + 1; ++i) s += col[t + 2 * R - i];
                d[t] = post(static_cast<T>(static_cast<std::int32_t>((static_cast<float>(s) + kHalf) * kInverse)));
            }
        });
    }
};

// The rows a row kernel at row y makes ahead of it in a ring (feed(r) makes row
// r): rows 0 .. ahead at row 0, then row y + ahead, none past the last row h - 1.
template <typename Feed>
KIT_INLINE void feedAhead(int y, int h, int ahead, const Feed& feed) {
    if (y == 0) {
        for (int r = 0; r <= ahead && r < h; ++r) feed(r);
    } else if (y + ahead < h) {
        feed(y + ahead);
    }
}

// Where a generator's rows go: into the planes of a whole-plane candidate ...
template <typename T>
struct PlaneSink {
    static constexpr bool kScratch = true;  // may have a scratch plane
    T *cost, *companion, *value, *scratch;
    int costStep, companionStep, valueStep, scratchStep;
    int width;
    KIT_INLINE T* costRow(int y) const { return kit::rowPtr(cost, costStep, y); }
    KIT_INLINE T* companionRow(int y) const { return kit::rowPtr(companion, companionStep, y); }
    KIT_INLINE T* valueRow(int y) const { return kit::rowPtr(value, valueStep, y); }
    KIT_INLINE T* scratchRow(int y) const { return scratch ? kit::rowPtr(scratch, scratchStep, y) : nullptr; }
    // Row y is made; the rows given (not null) are the companion, value and
    // scratch rows the generator holds elsewhere (a source or a ring row),
    // else it wrote them at the rows above.
    KIT_INLINE void put(int y, const T* comp, const T* v, const T* scr) const {
        const std::size_t bytes = static_cast<std::size_t>(width) * sizeof(T);
        if (comp != nullptr) std::memcpy(companionRow(y), comp, bytes);
        if (v != nullptr) std::memcpy(valueRow(y), v, bytes);
        if (scr != nullptr && scratch != nullptr) std::memcpy(scratchRow(y), scr, bytes);
    }
};

// ... or into rows of the work plane that hold one row at a time (no scratch
// plane): put hands the candidate's rows on to `into` ...
template <typename T, typename Into>
struct RowSink {
    static constexpr bool kScratch = false;
    Into into;
    T *cost, *companion, *value;
    KIT_INLINE T* costRow(int) const { return cost; }
    KIT_INLINE T* companionRow(int) const { return companion; }
    KIT_INLINE T* valueRow(int) const { return value; }
    KIT_INLINE T* scratchRow(int) const { return nullptr; }
    // The rows are only read (rows the generator holds elsewhere, or the work rows).
    KIT_INLINE void put(int y, const T* comp, const T* v, const T*) const {
        T* const cr = const_cast<T*>(comp != nullptr ? comp : companion);
        T* const vr = const_cast<T*>(v != nullptr ? v : value);
        into(y, BlockRows<T>{cost, cr, vr, vr, vr});
    }
};

// ... inserting each row into a candidate buffer's slots at once ...
template <typename Slots>
struct IntoSlots {
    Slots slots;
    template <typename T>
    KIT_INLINE void operator()(int y, const BlockRows<T>& r) const {
        slots.insertRow(y, r);
    }
};

// ... or keeping the rows for a kernel that inserts two candidates' rows together.
template <typename T>
struct HeldRows {
    BlockRows<T>* held;
    KIT_INLINE void operator()(int, const BlockRows<T>& r) const { *held = r; }
};

// Two generators' row kernels run as one, each row of the first made, then
// that of the second, then both inserted into the slots in one pass (their
// sinks hold the rows in held[0] and held[1]).
template <typename T, typename First, typename Second, typename Slots>
struct PairInsertion {
    First first;
    Second second;
    const Slots* slots;
    const BlockRows<T>* held;
    KIT_INLINE void operator()(int y) const {
        first(y);
        second(y);
        slots->insertRows(y, held[0], held[1]);
    }
};

// Two generators' row kernels inserted together block by block, where each
// kernel makes its cost row first (costRow(y), into its sink's cost row; its
// value row is valueRow(y)) and its companion only over the blocks that go into
// the slots (companionBlock(y, x0, x1): samples x0 .. x1 - 1 of its sink's
// companion row, x1 - x0 at most a block): a block in which neither
// candidate's cost lies below a slot's changes no slot, so its companions are
// never made. The same slots as PairInsertion.
template <typename T, typename First, typename Second, typename Slots>
struct PairInsertionByBlock {
    First first;
    Second second;
    const Slots* slots;
    int width;
    KIT_INLINE void operator()(int y) const {
        first.costRow(y);
        second.costRow(y);
        const BlockRows<T> a = first.rowsOf(y), b = second.rowsOf(y);
        slots->template insertBlocks<true>(
            y, [&](int x, auto len, const BlockRows<T>* rows, auto count, BlockRows<T>& ca, BlockRows<T>& cb)
                   KIT_INLINE_LAMBDA {
                       ca = Slots::from(a, x);
                       cb = Slots::from(b, x);
                       if (!Slots::template entersAny<true>(ca, cb, rows, count, x, len)) return false;
                       // a padded block may reach past the row: its companions only up to the end
                       const int end = x + len < width ? x + len : width;
                       first.companionBlock(y, x, end);
                       second.companionBlock(y, x, end);
                       return true;
                   });
    }
};

// The sink into `into` through the single rows of work from firstSingle on.
template <typename T, typename Into>
RowSink<T, Into> rowSink(const Into& into, const WorkRows<T>& work, int firstSingle) {
    return {into, work.single(firstSingle), work.single(firstSingle + 1), work.single(firstSingle + 2)};
}

// The insertion into slots first..last of buffer where a generator inserts
// row by row: none when the buffer has no companions, the block does not cover
// its region or the slot range is empty. It runs in whole padded blocks where
// the slots, the mask, the work rows and the value rows the generator hands on
// (valueRoom samples from their start) all hold the padded width.
template <typename T, typename Buffer>
std::optional<SlotInsertionOf<Buffer, true>> rowSlots(Buffer& buffer, int first, int last, ImSize block,
                                                      const WorkRows<T>& work, int valueRoom) {
    if (!buffer.hasCompanion || block.width < buffer.width || block.height < buffer.height) return {};
    auto slots = slotInsertion<true>(buffer, first, last);
    if (slots)
        slots->padded = work.holdsPadded(buffer.width) && valueRoom >= kit::paddedRowWidth(buffer.width) &&
                        slots->slotsHoldPadded();
    return slots;
}

// Calls body(sink, rows) with the sink into slots first..last of buffer, a
// buffer with companions (work rows from firstSingle on hold the candidate's
// cost, companion and value row); body runs the generator's row kernel over
// rows 0 .. rows - 1 (the buffer's height) in order on the code path. Nothing
// happens where rowSlots gives no insertion. valueRoom: the samples the value
// rows the generator hands on (not work rows) hold from their start to the end
// of their steps (INT_MAX where it hands on work rows). (The cores' buffers all
// keep companions; a generator inserts into one without through whole planes
// and the buffer's own insertion, so the row kernels are compiled once per sink.)
template <typename T, typename Buffer, typename Body>
void insertRows(Buffer& buffer, int first, int last, ImSize block, const WorkRows<T>& work, int firstSingle,
                int valueRoom, const Body& body) {
    const auto slots = rowSlots(buffer, first, last, block, work, valueRoom);
    if (!slots) return;
    using Slots = std::remove_cvref_t<decltype(*slots)>;
    body(rowSink(IntoSlots<Slots>{*slots}, work, firstSingle), buffer.height);
}

// Calls body(sinkA, sinkB, pair) for two candidates inserted into slots
// first..last of buffer together, a before b, in the cases insertRows inserts
// one (set k of the work rows, from single row firstSingle on, holds candidate
// k's cost, companion and value row); body builds both generators' row kernels
// for the sinks and hands them to pair(ka, kb), which runs them with the
// insertion over the buffer's rows in order on the code path (valueRoom: both
// candidates' value rows, as insertRows). ByBlock: the kernels make their
// companions block by block (PairInsertionByBlock), else row by row
// (PairInsertion); the same slots.
template <typename T, bool ByBlock, typename Buffer, typename Body>
void insertRowPairs(Buffer& buffer, int first, int last, ImSize block, const WorkRows<T>& work, int firstSingle,
                    int valueRoom, const Body& body) {
    const auto slots = rowSlots(buffer, first, last, block, work, valueRoom);
    if (!slots) return;
    using Slots = std::remove_cvref_t<decltype(*slots)>;
    BlockRows<T> held[2] = {};
    auto sink = [&](int k) { return rowSink(HeldRows<T>{&held[k]}, work.set(k), firstSingle); };
    body(sink(0), sink(1), [&](const auto& ka, const auto& kb) {
        using A = std::remove_cvref_t<decltype(ka)>;
        using B = std::remove_cvref_t<decltype(kb)>;
        if constexpr (ByBlock)
            kit::rowsOnPath(PairInsertionByBlock<T, A, B, Slots>{ka, kb, &*slots, buffer.width}, 0, buffer.height);
        else
            kit::rowsOnPath(PairInsertion<T, A, B, Slots>{ka, kb, &*slots, held}, 0, buffer.height);
    });
}

}  // namespace candidate_rows
