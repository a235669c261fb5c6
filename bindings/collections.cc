// collections bodies.
#include "bindings/collections.h"
