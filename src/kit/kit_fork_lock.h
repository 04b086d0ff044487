#ifndef KELVO_KIT_KIT_FORK_LOCK_H
#define KELVO_KIT_KIT_FORK_LOCK_H

#include <pthread.h>

#include <new>
#include <type_traits>

namespace kit {

// A process-wide lock that a child made by fork() must not find held by a
// thread of the parent (one inside it at the fork): the lock is taken across
// fork(), and the child gets a fresh one built over its copy (the copy names an
// owner that does not exist in the child, and destroying it is not safe
// either). `Lock` is the function that returns the lock. The handlers are
// registered with the first call; the answer says whether they are in place.
template <auto Lock>
bool renewLockAcrossFork() {
    using Mutex = std::remove_reference_t<decltype(Lock())>;
    static const bool handled =
        pthread_atfork([] { Lock().lock(); }, [] { Lock().unlock(); }, [] { new (&Lock()) Mutex; }) == 0;
    return handled;
}

}  // namespace kit

#endif  // KELVO_KIT_KIT_FORK_LOCK_H
