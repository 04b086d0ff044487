// Where the row kernels of the one-plane field candidates (temporal_candidate.cpp,
// spatial_candidate.cpp) put their rows: whole planes, or the slots of a
// candidate buffer as each row is made. A kernel family is a callable
// rowsOf(args, work, sink, run) that builds its row kernel for the sink and
// hands it to run.
#pragma once

#include "kit/kit_engine.h"
#include "video/candidates/candidate_buffers.h"
#include "video/candidates/candidate_row_ring.h"
#include "video/candidates/candidate_steps.h"

namespace field_rows {

// The samples row y of p holds from column x on, to the end of its step (the
// value room of a generator that hands on p's rows from x; none left of them).
template <typename T>
int roomFrom(const Plane<T>& p, int x) {
    if (p.data == nullptr || x < 0) return 0;
    return p.step / static_cast<int>(sizeof(T)) - x;
}

// Work rows of the row-by-row generators: two rings (the spatial member uses
// one), then cost, companion and value rows.
inline constexpr int kWorkRings = 2;
inline constexpr int kWorkSingles = 3;

// The family into whole planes (scratch: none when null) ...
template <typename T, typename RowsOf, typename Args>
void intoPlanes(const RowsOf& rowsOf, const Args& a, Plane<T>& cost, Plane<T>& companion, Plane<T>& value,
                Plane<T>* scratch) {
    if (cand_steps::emptyBlock(a.b)) return;
    Plane<T> rows;
    const candidate_rows::WorkRows<T> work(rows, a.b.width, kWorkRings, kWorkSingles);
    const candidate_rows::PlaneSink<T> sink{cost.data,
                                            companion.data,
                                            value.data,
                                            scratch != nullptr ? scratch->data : nullptr,
                                            cost.step,
                                            companion.step,
                                            value.step,
                                            scratch != nullptr ? scratch->step : 0,
                                            a.b.width};
    rowsOf(a, work, sink, [&](const auto& k) { kit::rowsOnPath(k, 0, a.b.height); });
}

// ... or into slots first..last of a candidate buffer: row by row into a buffer
// with companions; into one without (no core builds one) through whole planes
// and the buffer's own insertion, which gives the same slots. a.valueRoom: the
// room of the value rows the kernel hands on (candidate_rows::insertRows).
template <typename T, typename RowsOf, typename Args, typename Buffer>
void intoBuffer(const RowsOf& rowsOf, const Args& a, Buffer& buffer, int first, int last, Plane<T>& rows) {
    if (cand_steps::emptyBlock(a.b)) return;
    if (!buffer.hasCompanion) {
        Plane<T> cost(a.b.width, a.b.height), companion(a.b.width, a.b.height), value(a.b.width, a.b.height);
        intoPlanes<T>(rowsOf, a, cost, companion, value, nullptr);
        buffer.insertCandidate(cost, value, companion, first, last);
        return;
    }
    const candidate_rows::WorkRows<T> work(rows, a.b.width, kWorkRings, kWorkSingles);
    candidate_rows::insertRows<T>(buffer, first, last, a.b, work, 0, a.valueRoom, [&](const auto& sink, int height) {
        rowsOf(a, work, sink, [&](const auto& k) { kit::rowsOnPath(k, 0, height); });
    });
}

// Two candidates of one family into slots first..last of a buffer, a before b,
// with the slots intoBuffer gives for a then b: with companions made and
// inserted row by row together (pairRowsOf(a, b, workA, workB, sinkA, sinkB,
// pair) builds both row kernels and hands them to pair), else one after the
// other. ByBlock: row kernels that make their companions block by block
// (candidate_rows::PairInsertionByBlock); the same slots.
template <bool ByBlock, typename T, typename PairRowsOf, typename RowsOf, typename Args, typename Buffer>
void pairIntoBuffer(const PairRowsOf& pairRowsOf, const RowsOf& rowsOf, const Args& a, const Args& b, Buffer& buffer,
                    int first, int last, Plane<T>& rows) {
    if (cand_steps::emptyBlock(a.b)) return;
    if (!buffer.hasCompanion) {
        intoBuffer<T>(rowsOf, a, buffer, first, last, rows);
        intoBuffer<T>(rowsOf, b, buffer, first, last, rows);
        return;
    }
    const candidate_rows::WorkRows<T> work(rows, a.b.width, kWorkRings, kWorkSingles, 2);
    const int room = a.valueRoom < b.valueRoom ? a.valueRoom : b.valueRoom;
    candidate_rows::insertRowPairs<T, ByBlock>(buffer, first, last, a.b, work, 0, room,
                                               [&](const auto& sinkA, const auto& sinkB, const auto& pair) {
                                                   pairRowsOf(a, b, work.set(0), work.set(1), sinkA, sinkB, pair);
                                               });
}

}  // namespace field_rows
