// element_props bodies.
#include "bindings/element_props.h"
