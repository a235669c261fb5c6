// Descriptor watches: sockets a thread's message loop waits on beside its
// messages and timers, so that a thread waiting for the network sleeps until
// a socket is ready instead of asking it again and again.
//
// A watch is one-shot and belongs to the thread that made it: when its
// descriptor becomes ready for what was asked (or reports an error or a
// hang-up), the waiting thread forgets the watch and calls its ready
// function. Whoever is told "would block" by the descriptor again watches it
// again.
//
// Does not: wait on another thread's watches, keep a watch across the close
// of its descriptor (the closer forgets it first), or call a ready function
// on any thread but the watching one.
#pragma once

#include <cstdint>

enum : uint32_t {
  DEV_WATCH_READ = 1,   // data, end of stream, hang-up or error
  DEV_WATCH_WRITE = 2,  // room to send, or error
};

using DevReadyFn = void (*)(void* context);

// Watches `fd` for the calling thread. The events join those of a watch the
// thread already has on that descriptor; the latest function and context
// stand. 1 done; 0 for a negative descriptor, no events or no function.
int Dev_WatchDescriptor(int fd, uint32_t events, DevReadyFn ready, void* context);
// Forgets the watches of every thread on `fd` (a descriptor about to close).
void Dev_ForgetDescriptor(int fd);
// How many watches the thread has.
int32_t Dev_WatchCount(uint32_t thread);

// Waits up to `milliseconds` for a watched descriptor of the calling thread
// or a Dev_InterruptWatchWait, then runs the ready functions of the watches
// that fired (no lock held). Answers how many fired; 0 after a time-out, an
// interruption, or at once when the thread has no watches.
int32_t Dev_WaitWatches(uint32_t milliseconds);
// Ends the thread's current or next Dev_WaitWatches early; any thread.
void Dev_InterruptWatchWait(uint32_t thread);

// For a helper of `thread` (a host loop that cannot wait on descriptors
// itself): waits up to `milliseconds` until a watch of that thread is ready
// or the thread's wait is interrupted, without running or forgetting
// anything. Answers how many of its descriptors are ready; 0 at once when
// the thread has no watches or was interrupted. The watching thread runs
// Dev_WaitWatches(0) afterwards, never at the same time.
int32_t Dev_PollWatchesOf(uint32_t thread, uint32_t milliseconds);
