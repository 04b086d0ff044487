// Load-time start-up and the trace configuration exports, seen from a host.
// ctest runs each test in a fresh process, so each one sees a fresh load.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/library_host.h"
#include "support/temp_dir.h"

namespace {

using kelvo_test::LibraryHost;
using kelvo_test::readFile;
using kelvo_test::TempDir;

using SetupFn = int (*)(int, const char*);

// MXCSR control bits of the SSE unit, which is per thread: flush-to-zero (bit 15) and
// denormals-are-zero (bit 6).
constexpr unsigned kFtz = 0x8000u;
constexpr unsigned kDaz = 0x0040u;

// The two records that a trace setup writes, numbered first and first + 1: the log path, then the
// mask. For example, first 0 and mask 1 give records 0 and 1.
std::string setTraceRecords(int first, const std::string& path, int mask) {
    return "<<<<" + std::to_string(first) + ": setTrace - traceFile: \n -- " + path + " \n>>>>\n" +
           "<<<<" + std::to_string(first + 1) + ": setTrace - traceMask:  " + std::to_string(mask) +
           " \n>>>>\n";
}

TEST(Startup, LoadSetsFlushToZeroOnLoadingThreadOnly) {
    // A thread that exists before the load keeps its own floating-point control.
    unsigned before = 0, otherAfter = 0;
    bool loadedFlag = false;
    std::mutex m;
    std::condition_variable cv;
    // The thread exists before the load and reads its own MXCSR only after loadedFlag is set. Its
    // reading therefore shows whether the load changed a thread that was already running.
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return loadedFlag; });
        otherAfter = _mm_getcsr();
    });
    before = _mm_getcsr();
    // If FTZ/DAZ were already set, the test could not tell whether the load had set them.
    ASSERT_EQ(before & (kFtz | kDaz), 0u) << "test process starts with FTZ/DAZ already set";
    LibraryHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    const unsigned after = _mm_getcsr();
    {
        std::lock_guard<std::mutex> lock(m);
        // The flag is set under the mutex, and the wait uses a predicate, so a notify sent before
        // the thread waits is not lost.
        loadedFlag = true;
    }
    cv.notify_one();
    other.join();
    EXPECT_EQ(after & kFtz, kFtz);
    EXPECT_EQ(after & kDaz, kDaz);
    EXPECT_EQ(otherAfter & (kFtz | kDaz), 0u);
}

TEST(Startup, FirstRecordsAfterLoadAreNumberedFromZero) {
    TempDir dir;
    LibraryHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    auto setDebugTrace = host.get<SetupFn>("setDebugTrace");
    ASSERT_NE(setDebugTrace, nullptr);
    // A return of 1 means the records were written. They start at 0, so loading the library
    // numbered none.
    EXPECT_EQ(setDebugTrace(1, dir.path().c_str()), 1);
    const std::string path = dir.path() + "/vktrace_log.txt";
    EXPECT_EQ(readFile(path), setTraceRecords(0, path, 1));
}

TEST(Startup, DirectoryEndingInSlashGivesDoubledSlash) {
    TempDir dir;
    LibraryHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    auto vkSetupLib = host.get<SetupFn>("vkSetupLib");
    ASSERT_NE(vkSetupLib, nullptr);
    const std::string withSlash = dir.path() + "/";
    EXPECT_EQ(vkSetupLib(1, withSlash.c_str()), 1);
    // The file name is appended after a '/' to the directory exactly as given. A trailing slash
    // therefore shows up doubled in the recorded path, while the file still lands in the same
    // directory.
    const std::string path = withSlash + "/vktrace_log.txt";
    EXPECT_EQ(readFile(dir.path() + "/vktrace_log.txt"), setTraceRecords(0, path, 1));
    // The next record continues the numbering.
    EXPECT_EQ(vkSetupLib(3, nullptr), 1);
    EXPECT_EQ(readFile(dir.path() + "/vktrace_log.txt"),
              setTraceRecords(0, path, 1) + setTraceRecords(2, path, 3));
}

TEST(Startup, NegativeLevelIsIgnoredByVkSetupLib) {
    TempDir a, b;
    LibraryHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    auto vkSetupLib = host.get<SetupFn>("vkSetupLib");
    auto setDebugTrace = host.get<SetupFn>("setDebugTrace");
    ASSERT_EQ(setDebugTrace(1, a.path().c_str()), 1);
    // A return of 0 means nothing was written or numbered, so the next call below writes records 2
    // and 3 into a.
    EXPECT_EQ(vkSetupLib(-1, b.path().c_str()), 0);
    // Mask and directory unchanged: a record goes to the first directory.
    EXPECT_EQ(setDebugTrace(1, nullptr), 1);
    const std::string path = a.path() + "/vktrace_log.txt";
    EXPECT_EQ(readFile(path), setTraceRecords(0, path, 1) + setTraceRecords(2, path, 1));
    EXPECT_FALSE(kelvo_test::fileExists(b.path() + "/vktrace_log.txt"));
}

TEST(Startup, SetDebugTraceStoresNegativeLevelAsAllBits) {
    TempDir dir;
    LibraryHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    auto setDebugTrace = host.get<SetupFn>("setDebugTrace");
    // The mask record prints -1: the int is stored with every bit set.
    EXPECT_EQ(setDebugTrace(-1, dir.path().c_str()), 1);
    const std::string path = dir.path() + "/vktrace_log.txt";
    EXPECT_EQ(readFile(path), setTraceRecords(0, path, -1));
}

TEST(Startup, UnwritableDirectoryWritesNothingButStillSetsTheMask) {
    TempDir dir;
    LibraryHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    auto setDebugTrace = host.get<SetupFn>("setDebugTrace");
    const std::string missing = dir.path() + "/does/not/exist";
    // The directory does not exist, so the call returns 0 and creates no file. As the last check
    // shows, it still consumes no record number.
    EXPECT_EQ(setDebugTrace(1, missing.c_str()), 0);
    // A very long directory neither overflows nor writes anything.
    const std::string longDir(4000, 'd');
    EXPECT_EQ(setDebugTrace(1, longDir.c_str()), 0);
    // Nothing was numbered: the first record written is number 0.
    EXPECT_EQ(setDebugTrace(1, dir.path().c_str()), 1);
    const std::string path = dir.path() + "/vktrace_log.txt";
    EXPECT_EQ(readFile(path), setTraceRecords(0, path, 1));
}

TEST(Startup, MaskZeroWritesNothing) {
    TempDir dir;
    LibraryHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    auto setDebugTrace = host.get<SetupFn>("setDebugTrace");
    EXPECT_EQ(setDebugTrace(0, dir.path().c_str()), 0);
    // Mask 2 also returns 0 and, like mask 0, leaves no trace file in a writable directory.
    EXPECT_EQ(setDebugTrace(2, dir.path().c_str()), 0);
    EXPECT_FALSE(kelvo_test::fileExists(dir.path() + "/vktrace_log.txt"));
}

}  // namespace
