// Both libraries in a host's process life: a child forked while the library is
// idle (its idle release waiting for work) or while other threads call it goes
// on working, and the library survives being unloaded (with a host thread that
// used it still alive and its thread team started) and loaded again. Each
// scenario runs in a host program of its own (process_life_host.cpp, which
// waits for its children with a deadline), started from this test process
// before it has loaded anything; it is waited for with a deadline too, so a
// hang fails the test instead of stalling the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

extern char** environ;

namespace {

constexpr auto kHostDeadline = std::chrono::seconds(300);

// Runs the host program on one scenario and library; its exit status, or a
// description of how it ended otherwise.
std::string runHost(const std::string& scenario, const std::string& library) {
    std::string program = KELVO_PROCESS_LIFE_HOST;
    std::string a1 = scenario, a2 = library;
    char* argv[] = {program.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return "not started";
    const auto end = std::chrono::steady_clock::now() + kHostDeadline;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return "lost";
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "hung";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
        case 0: return "ok";
        case 1: return "a call failed";
        case 2: return "a child hung";
        case 3: return "a child failed";
        default: return "exit " + std::to_string(WEXITSTATUS(status));
    }
}

struct Scenario {
    const char* name;
    const char* library;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name << " on " << s.library; }

class ProcessLife : public ::testing::TestWithParam<Scenario> {};

TEST_P(ProcessLife, HostGoesOn) {
    EXPECT_EQ(runHost(GetParam().name, GetParam().library), "ok");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ProcessLife,
                         ::testing::Values(Scenario{"fork-idle", KELVO_SO_PATH}, Scenario{"fork-idle", KELVO_VIDEO_SO_PATH},
                                           Scenario{"fork-busy", KELVO_SO_PATH},
                                           Scenario{"fork-busy", KELVO_VIDEO_SO_PATH},
                                           Scenario{"unload", KELVO_SO_PATH}, Scenario{"unload", KELVO_VIDEO_SO_PATH}),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + (std::string(info.param.library).find("video") != std::string::npos
                                                ? "_video"
                                                : "_still");
                         });

}  // namespace
