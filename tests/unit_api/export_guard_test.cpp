// What an export returns for everything its body can throw: an internal error
// number e gives e - 1000, anything else -1000; a normal return passes through.
#include "api/export_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "image/exceptions.h"

namespace {

TEST(ExportGuard, MapsEveryThrowToItsResult) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int result;
    };
    const Case cases[] = {
        {"return 0", [] { return 0; }, 0},
        {"return -3", [] { return -3; }, -3},
        {"return 7", [] { return 7; }, 7},
        {"throw 103", []() -> int { throw 103; }, -897},
        {"throw 104", []() -> int { throw 104; }, -896},
        {"throw 404", []() -> int { throw 404; }, -596},
        {"throw 0", []() -> int { throw 0; }, -1000},
        {"throw -5", []() -> int { throw -5; }, -1005},
        {"MemoryException", []() -> int { throw MemoryException(); }, -1000},
        {"std::bad_alloc", []() -> int { throw std::bad_alloc(); }, -1000},
        {"std::runtime_error", []() -> int { throw std::runtime_error("x"); }, -1000},
        {"a long", []() -> int { throw 103L; }, -1000},  // only int carries a number
        {"a string", []() -> int { throw std::string("x"); }, -1000},
    };
    for (const Case& c : cases) EXPECT_EQ(kelvo::guardedExport(c.body), c.result) << c.name;
}

}  // namespace
