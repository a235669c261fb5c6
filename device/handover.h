// Data hand-over between processes: the data-copy message that one program
// sends to another program's window, such as a second instance handing its
// command line to the first.
//
// Does not: find windows, deliver window messages or run a message loop.
// The window layer publishes a receiver for a window and delivers what
// arrives as that window's data-copy message from its own loop.
//
// A receiver is published under a name (any text the two sides agree on)
// as a socket in the device root's "run" folder, which only the user can
// reach; a sender connects, hands over a tag word and the bytes, and blocks
// until the receiver's handler has run and answered, as the platform's
// sent message does.
#pragma once

#include <cstdint>

#include "device/device.h"

// The handler: tag is the sender's data word, data and size its bytes (valid
// during the call), sender the host process id of the sending process as the
// system vouches for it (a receiver that answers only one peer compares it
// with the id CreateProcessW gave). Its answer goes back to the sender.
using DevCopyDataHandler = intptr_t (*)(void* context, uintptr_t tag, const void* data,
                                        uint32_t size, uint32_t sender);

struct DevCopyDataReceiver;

// Publishes a receiver. Null when another live receiver holds the name
// (last error ERROR_ALREADY_EXISTS) or the socket cannot be made. A name
// left behind by a process that died is taken over.
DevCopyDataReceiver* Dev_PublishCopyDataReceiver(const char16_t* name, DevCopyDataHandler handler,
                                                 void* context);
// The descriptor to watch for readability in the owner's loop.
int Dev_CopyDataReceiverFd(const DevCopyDataReceiver* receiver);
// Waits up to timeout milliseconds (0: only what is pending) for senders and
// runs the handler for each. Answers the number handled.
int Dev_PumpCopyData(DevCopyDataReceiver* receiver, uint32_t timeout);
void Dev_CloseCopyDataReceiver(DevCopyDataReceiver* receiver);

// Sends to the receiver published under name and waits up to timeout
// milliseconds (INFINITE: without limit) for its handler to run. 1 with the
// handler's answer in *result, 0 when there is no receiver
// (ERROR_FILE_NOT_FOUND), the wait ran out (258) or the receiver went away.
// At most 16 MiB of data.
int Dev_SendCopyData(const char16_t* name, uintptr_t tag, const void* data, uint32_t size,
                     uint32_t timeout, intptr_t* result);
