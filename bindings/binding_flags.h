// The property flags of the binding modules' property lists (the flags
// column of bindings/*_props.names). Which values occur: 1 writable (any
// type), 2 read-only object or boolean, 9 writable text, 10 read-only text,
// 12 text whose writability the class decides, 17 writable number, 18
// read-only number, 20 number whose writability the class decides.
#pragma once

#include <cstdint>

enum : uint32_t {
  BIND_PROP_WRITABLE = 1,  // scripts may assign the property
  BIND_PROP_READONLY = 2,  // the property is read-only
  BIND_PROP_ASK = 4,       // the handler, called without a value, answers nonzero for writable
  BIND_PROP_STRING = 8,    // the value is text
  BIND_PROP_NUMBER = 16,   // the value is a number
};
