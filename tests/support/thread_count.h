// Sets the OpenMP team size of the calling thread for one scope; set() changes
// it within the scope. The size in force before comes back at the end of the
// scope, also when an assertion leaves the test early.
#pragma once

#include <omp.h>

namespace kelvo_test {

class ThreadCount {
public:
    explicit ThreadCount(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved_); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

    void set(int n) const { omp_set_num_threads(n); }
    // The size in force when the scope began.
    int before() const { return saved_; }

private:
    int saved_;
};

}  // namespace kelvo_test
