// Loads libkelvo.so (or another of the project's libraries, e.g.
// KELVO_VIDEO_SO_PATH) with dlopen, as a host program does, and resolves exports.
#pragma once

#include <dlfcn.h>

#include <string>

#include "kelvo/kelvo.h"

namespace kelvo_test {

class LibraryHost {
public:
    explicit LibraryHost(const char* path = KELVO_SO_PATH) { handle_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL); }
    // The library stays loaded until the process ends (each test runs in a
    // process of its own): the thread-team runtime it pulls in keeps a few
    // bytes per load that would show up as leaks after an unload.
    ~LibraryHost() = default;
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    static std::string error() {
        const char* e = ::dlerror();
        return e ? e : "";
    }

    template <typename Fn>
    Fn get(const char* name) const {
        return reinterpret_cast<Fn>(::dlsym(handle_, name));
    }

private:
    void* handle_ = nullptr;
};

}  // namespace kelvo_test
