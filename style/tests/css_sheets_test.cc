#include "style/tests/css_test_support.h"
