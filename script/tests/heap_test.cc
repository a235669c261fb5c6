#include "script/tests/fakes.h"
