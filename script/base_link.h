// The base-runtime modules the script engine builds on: memory, strings,
// number formatting, dates and text comparison across character sets.
//
// Does not: add anything of its own; it gathers the includes in one place.
#pragma once

#include <cstdint>

#include "base/cs_text.h"
#include "base/mem.h"
#include "base/num_format.h"
#include "base/strings.h"
#include "base/time.h"
