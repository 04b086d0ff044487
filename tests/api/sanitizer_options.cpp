// Sanitizer settings of the host-test program (every tests/api test).
//
// Leak checking: the JPEG library keeps thread-local state,
// which becomes dynamic TLS when it is loaded with libkelvo.so through dlopen. The
// leak checker of this toolchain crashes ("Tracer caught signal 11") walking the
// dynamic TLS of the thread team's workers at exit. TLS is therefore not scanned
// for roots: that can only add leak reports, never hide one, and neither the
// library nor the tests keep heap pointers in thread-local storage. This setting
// holds for the whole host-test program; LSAN_OPTIONS still overrides it.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

// Without TLS scanning, the OpenMP runtime's per-thread records (reached only
// through its thread-local pointers, and kept for the life of the process) would
// be reported as leaks; they are not the library's. Nor is the dependency list
// the dynamic loader makes when a host loads the library again after unloading
// it (the library stays mapped, the loader's list of the first load is dropped).
extern "C" const char* __lsan_default_suppressions() { return "leak:libgomp.so\nleak:_dl_map_object_deps\n"; }
