// When a loop is worth running on the OpenMP thread team.
//
// Every loop that may split its work across the team asks worthATeam with its
// work counted in sample operations: one simple arithmetic step on one sample
// (a sample written by an element-wise pass counts one; a site whose elements
// cost more, such as a grid pixel touching eight cells, multiplies by that
// cost). Only speed depends on the answer: every split loop gives the same
// results on one thread or many.
#pragma once

#include <omp.h>

#include <cstdint>

// Below this much work, waking the team costs about as much as it saves.
inline constexpr std::int64_t kTeamMinWork = std::int64_t{1} << 18;

// True when a loop of `work` sample operations should start a team: no team is
// already running around the caller (a nested team would only queue more
// threads on cores that are busy), more than one thread is allowed, and the
// work reaches kTeamMinWork.
inline bool worthATeam(std::int64_t work) {
    return work >= kTeamMinWork && !omp_in_parallel() && omp_get_max_threads() > 1;
}
