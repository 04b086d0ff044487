/*
 * Checks a buffer that keeps a guard byte of 0x6D just past its usable bytes and is allocated
 * through host callbacks that receive a user pointer. A missing callback throws kErrBufferAlloc
 * before anything is allocated. If the alloc callback answers null, the buffer falls back to the
 * heap and the host's free is then never called. releaseGuardedBuffer gives the block back and
 * sets the caller's pointer to null, and only after that does it throw kErrBufferGuard if the
 * guard byte has changed. release may be called twice, and the destructor frees an unreleased
 * block without reporting a broken guard.
 */
#include "jobs/guarded_buffer.h"

#include <gtest/gtest.h>

#include "jobs/host_buffers.h"

using kelvo_test::AllocLog;

namespace {

// Returns the int thrown by f, or 0 when f returns normally; the pointer is passed by reference so
// the test can see it set to null.
int thrownCode(void (*f)(GuardedBuffer*&), GuardedBuffer*& b) {
    try {
        f(b);
    } catch (int e) {
        return e;
    }
    return 0;
}

}  // namespace

TEST(GuardedBuffer, MissingCallbackGives100WithoutCallingAlloc) {
    AllocLog log;
    struct Case {
        AllocFunc alloc;
        FreeFunc free;
    };
    const Case cases[] = {{nullptr, &AllocLog::free}, {&AllocLog::alloc, nullptr}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        try {
            GuardedBuffer b(64, c.alloc, c.free, &log);
            ADD_FAILURE() << "no error";
        } catch (int e) {
            EXPECT_EQ(e, kErrBufferAlloc);
        }
    }
    EXPECT_EQ(log.allocCalls, 0);
    EXPECT_EQ(log.freeCalls, 0);
}

TEST(GuardedBuffer, HostBlockHoldsSizePlusGuardAndGoesBackToTheHost) {
    AllocLog log;
    auto* b = new GuardedBuffer(1000, &AllocLog::alloc, &AllocLog::free, &log);
    EXPECT_EQ(log.allocCalls, 1);
    EXPECT_TRUE(b->userAllocated);
    EXPECT_EQ(b->size, 1000u);
    // The guard byte sits at data[size], right after the last usable byte.
    EXPECT_EQ(b->data[1000], 0x6D);
    std::memset(b->data, 0xFF, 1000);  // every usable byte may be written
    releaseGuardedBuffer(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(log.freeCalls, 1);
    EXPECT_TRUE(log.live.empty());
}

TEST(GuardedBuffer, NullAllocAnswerFallsBackToTheHeapAndNeverCallsFree) {
    AllocLog log;
    log.refuse = true;
    auto* b = new GuardedBuffer(4096, &AllocLog::alloc, &AllocLog::free, &log);
    EXPECT_EQ(log.allocCalls, 1);
    EXPECT_FALSE(b->userAllocated);
    ASSERT_NE(b->data, nullptr);
    EXPECT_EQ(b->data[4096], 0x6D);
    std::memset(b->data, 0, 4096);
    releaseGuardedBuffer(b);
    EXPECT_EQ(log.freeCalls, 0);
}

// A host (or a bug) that writes one byte too far: error 104, and the block is
// still given back (to the host, or to the heap under a refusing host).
TEST(GuardedBuffer, CorruptedGuardGives104AfterTheBlockIsFreed) {
    for (const bool refuse : {false, true}) {
        AllocLog log;
        log.refuse = refuse;
        auto* b = new GuardedBuffer(16, &AllocLog::alloc, &AllocLog::free, &log);
        b->data[16] = 0;
        EXPECT_EQ(thrownCode(&releaseGuardedBuffer, b), kErrBufferGuard);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(log.freeCalls, refuse ? 0 : 1);
        EXPECT_TRUE(log.live.empty());
    }
}

TEST(GuardedBuffer, ReleaseIsIdempotentAndTheDestructorFreesAnUnreleasedBlock) {
    AllocLog log;
    {
        GuardedBuffer b(8, &AllocLog::alloc, &AllocLog::free, &log);
        b.data[8] = 1;  // broken, but only destroyed: freed without an error
    }
    EXPECT_EQ(log.freeCalls, 1);
    GuardedBuffer b(8, &AllocLog::alloc, &AllocLog::free, &log);
    b.release();
    b.release();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(log.freeCalls, 2);
}

TEST(GuardedBuffer, ZeroUsableBytesStillHoldTheGuard) {
    AllocLog log;
    GuardedBuffer b(0, &AllocLog::alloc, &AllocLog::free, &log);
    // Even with size 0 there is one byte, the guard, at data[0].
    EXPECT_EQ(b.data[0], 0x6D);
    EXPECT_TRUE(b.guardIntact());
    b.release();
    EXPECT_EQ(log.freeCalls, 1);
}
