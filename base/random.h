// The process-wide pseudo-random generator, integer logarithms and the scaled
// multiply-divide that layout and scaling use.
//
// Does not: produce anything fit for secrets. The generator is a subtractive
// lagged-Fibonacci sequence whose whole state follows from a 32-bit seed and
// from 55 consecutive outputs; it serves layout, markup and script
// (Math.random) only. Key material, nonces and session identifiers come from
// the cryptography side's own source, never from here. No locks: engine
// thread only.
#pragma once

#include <cstdint>

// Seeds the generator: the 55-word table is filled from the seed's low 31
// bits and stirred five times; the next draw returns the table's first word.
void Num_SeedRandom(uint32_t seed);

// Next raw value, 0 .. 2^31 - 1.
int32_t Num_NextRandom();

// A value in 0 .. n - 1 without modulo bias; n of 0 or below is taken as 1
// (answer 0 after one draw).
int32_t Num_RandomBelow(int32_t n);

// Start and end steps of the base library and the engine: seed with 1 / none.
void Num_InitRandom();
void Num_TermRandom();

// Position of the highest set bit (0 for 0 and 1).
int32_t Num_Log2Floor(uint32_t value);

// Floor of log base b of a: how many times a can be divided by b before it
// reaches 0, minus one; 0 when a < b. A base below 2 answers 0.
int32_t Num_LogFloor(uint32_t a, uint32_t b);

// a * b / c without 32-bit overflow, truncated toward zero and saturated at
// 0x7FFFFFFF and 0x80000000. A divisor of 0 saturates to the product's sign
// (0 when a or b is 0).
int32_t Num_MulDivSaturate(int32_t a, int32_t b, int32_t c);
