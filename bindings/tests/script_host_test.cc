#include <gtest/gtest.h>

#include "bindings/script_host.h"

TEST(ScriptHost, Placeholder) { SUCCEED(); }
