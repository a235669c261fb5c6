// Box style assignment and construction details over documents the HTML
// sink builds.
#include "style/layout/tests/box_test_support.h"
