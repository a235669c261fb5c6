// Whether a content reader can go on before its load receives more: the
// question a parse asks to tell "waiting for the network" from "more work
// now", so that the engine sleeps until a socket or a timer is due instead
// of pumping a reader that has nothing new.
#pragma once

#include "net/content_reader.h"

// 1 when the reader has handed on all its load has received (or cannot
// decode what is left before more comes: a character or a byte-order mark
// still arriving, a charset waiting for its read size) and the load goes
// on. 0 when there is text or bytes to hand on, the load's end to report,
// or the reader is done. Asked after a pump: bytes that came since, while
// the charset was not yet settled, count as waiting until the next pump.
int Load_ReaderWaitsForBytes(const ContentReader* reader);
