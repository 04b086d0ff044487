// The exports give the same bytes whatever the thread count and the code path:
// a host program runs vkKelvoRgb3, vkKelvoRgb (both denoise modes, every stage
// on), vkDeJpeg and vkYUVEdgeRGB on the shipped photo in a fresh process for
// each combination of OMP_NUM_THREADS (1, 8) and KELVO_CPU (avx2, baseline),
// and every run must write the same file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using kelvo_test::readFile;
using kelvo_test::TempDir;

// Starts the host program with `settings` added to this process's environment;
// returns its process id (0 when it could not start).
pid_t startHost(const std::vector<std::string>& settings, const std::string& output) {
    std::vector<std::string> env = settings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& s : settings) {
            const std::string key = s.substr(0, s.find('=') + 1);
            replaced = replaced || entry.compare(0, key.size(), key) == 0;
        }
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = KELVO_EXPORT_BYTES_HOST;
    std::string out = output;
    char* argv[] = {program.data(), out.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return 0;
    return pid;
}

// The exit status of a started host program (-1 when it did not exit).
int exitStatus(pid_t pid) {
    int status = 0;
    if (pid == 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ExportBytes, SameOnEveryThreadCountAndCodePath) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // All four runs at once: each is a process of its own.
    struct Run {
        std::string name, file;
        pid_t pid;
    };
    std::vector<Run> runs;
    for (const char* path : {"avx2", "baseline"})
        for (const char* threads : {"1", "8"}) {
            const std::string file = dir.file(std::string(path) + "-" + threads);
            runs.push_back({std::string(path) + " path, " + threads + " threads", file,
                            startHost({std::string("KELVO_CPU=") + path, std::string("OMP_NUM_THREADS=") + threads},
                                      file)});
        }
    for (const Run& r : runs) EXPECT_EQ(exitStatus(r.pid), 0) << r.name;
    const std::string first = readFile(runs[0].file);
    ASSERT_FALSE(first.empty());
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_TRUE(readFile(runs[i].file) == first) << runs[i].name << " differs from " << runs[0].name;
}

}  // namespace
