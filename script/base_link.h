// The base-runtime services the script engine calls: heap, atoms and string
// buffers, number formatting, the wall clock and text comparison across
// character sets.
#pragma once

#include <cstdint>

#include "base/cs_text.h"
#include "base/mem.h"
#include "base/num_format.h"
#include "base/strings.h"
#include "base/time.h"

