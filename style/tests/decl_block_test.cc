#include "style/decl_block.h"

#include <gtest/gtest.h>
