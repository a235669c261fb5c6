#include "style/css_vocabulary.h"

#include <gtest/gtest.h>
