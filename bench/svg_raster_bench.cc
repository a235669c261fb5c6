// The rasteriser's fixed-point arithmetic beside the same work in doubles:
// products, quotients, sine and cosine, and mapping points through a matrix
// (careful and fast roads). Each pair runs over the same operands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio_reporter.h"
#include "svg/raster/fixed.h"
#include "svg/raster/geometry.h"

namespace {

constexpr int kOperands = 4096;

// Coordinates of a few thousand pixels either way, in 24.8 and as doubles.
struct Operands {
  std::vector<Fx8> a, b;
  std::vector<double> da, db;
  Operands() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> value(-0x80000, 0x80000);
    for (int i = 0; i < kOperands; ++i) {
      Fx8 x = value(rng), y = value(rng);
      if (y == 0) y = 1;
      a.push_back(x);
      b.push_back(y);
      da.push_back(x / 256.0);
      db.push_back(y / 256.0);
    }
  }
};

const Operands& Data() {
  static const Operands data;
  return data;
}

// One pass of a fixed-point operation over the operands.
template <typename Op>
void FixedPass(benchmark::State& state, Op op) {
  const Operands& d = Data();
  for (auto _ : state) {
    int32_t sum = 0;
    for (int i = 0; i < kOperands; ++i) sum = Fx_AddWrap(sum, op(d.a[i], d.b[i]));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

// The same pass in doubles.
template <typename Op>
void DoublePass(benchmark::State& state, Op op) {
  const Operands& d = Data();
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kOperands; ++i) sum += op(d.da[i], d.db[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

// Products of a coordinate and a factor of up to +-2048 (the product fits).
void Mul8_larkspan(benchmark::State& state) {
  FixedPass(state, [](Fx8 a, Fx8 b) {
    Fx8 out;
    Fx_Mul8(&out, a, b >> 8);
    return out;
  });
}
void Mul8_reference(benchmark::State& state) {
  DoublePass(state, [](double a, double b) { return a * (b / 256.0); });
}
BENCHMARK(Mul8_larkspan)->Name("Mul8/larkspan");
BENCHMARK(Mul8_reference)->Name("Mul8/reference");

void Div8_larkspan(benchmark::State& state) {
  FixedPass(state, [](Fx8 a, Fx8 b) {
    Fx8 out;
    Fx_Div8(&out, a, b);
    return out;
  });
}
void Div8_reference(benchmark::State& state) {
  DoublePass(state, [](double a, double b) { return a / b; });
}
BENCHMARK(Div8_larkspan)->Name("Div8/larkspan");
BENCHMARK(Div8_reference)->Name("Div8/reference");

void SinCos_larkspan(benchmark::State& state) {
  FixedPass(state, [](Fx8 a, Fx8) {
    Fx16 sine, cosine;
    Fx_SinCos(a, &sine, &cosine);
    return Fx_AddWrap(sine, cosine);
  });
}
void SinCos_reference(benchmark::State& state) {
  DoublePass(state, [](double a, double) {
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    return std::sin(a * kRadiansPerDegree) + std::cos(a * kRadiansPerDegree);
  });
}
BENCHMARK(SinCos_larkspan)->Name("SinCos/larkspan");
BENCHMARK(SinCos_reference)->Name("SinCos/reference");

// rotate(30) scale(1.5) translate(12.5, -3): a typical element transform.
GeoMatrix Transform() {
  GeoMatrix rotate, scale, translate, m;
  Geo_MatrixRotateInt(&rotate, 30);
  Geo_MatrixScale(&scale, 384, 384);
  Geo_MatrixTranslate(&translate, 3200, -768);
  Geo_MatrixMultiply(&m, &rotate, &scale);
  Geo_MatrixMultiply(&m, &m, &translate);
  return m;
}

void TransformPoints(benchmark::State& state, int careful) {
  const Operands& d = Data();
  std::vector<GeoPoint> source(kOperands / 2), destination(kOperands / 2);
  for (int i = 0; i < kOperands / 2; ++i) source[i] = {d.a[2 * i] >> 4, d.b[2 * i] >> 4};
  const GeoMatrix m = Transform();
  for (auto _ : state) {
    Geo_TransformPoints(&m, source.data(), destination.data(), kOperands / 2, careful);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kOperands / 2));
}
void TransformPointsDoubles(benchmark::State& state) {
  const Operands& d = Data();
  std::vector<double> source(kOperands), destination(kOperands);
  for (int i = 0; i < kOperands / 2; ++i) {
    source[2 * i] = d.da[2 * i] / 16;
    source[2 * i + 1] = d.db[2 * i] / 16;
  }
  const GeoMatrix m = Transform();
  const double a = m.m00 / 65536.0, c = m.m01 / 65536.0, e = m.m02 / 65536.0;
  const double b = m.m10 / 65536.0, dd = m.m11 / 65536.0, f = m.m12 / 65536.0;
  for (auto _ : state) {
    for (int i = 0; i < kOperands; i += 2) {
      double x = source[i], y = source[i + 1];
      destination[i] = a * x + c * y + e;
      destination[i + 1] = b * x + dd * y + f;
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kOperands / 2));
}
void TransformCareful_larkspan(benchmark::State& state) { TransformPoints(state, 1); }
void TransformFast_larkspan(benchmark::State& state) { TransformPoints(state, 0); }
BENCHMARK(TransformCareful_larkspan)->Name("TransformPointsCareful/larkspan");
BENCHMARK(TransformPointsDoubles)->Name("TransformPointsCareful/reference");
BENCHMARK(TransformFast_larkspan)->Name("TransformPointsFast/larkspan");
BENCHMARK(TransformPointsDoubles)->Name("TransformPointsFast/reference");

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
