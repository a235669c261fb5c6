// A console reporter that also prints, at the end, how each benchmark named
// "<case>/larkspan" compares with "<case>/reference": reference time divided
// by ours, so a figure above 1 means ours is faster.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      times_[name.substr(0, slash)][name.substr(slash + 1)] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (auto& [name, sides] : times_) {
      if (sides.count("larkspan") && sides.count("reference") && sides["larkspan"] > 0)
        std::printf("ratio %-40s %6.2fx\n", name.c_str(), sides["reference"] / sides["larkspan"]);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

#define LARK_BENCHMARK_MAIN_WITH_RATIOS()         \
  int main(int argc, char** argv) {               \
    benchmark::Initialize(&argc, argv);           \
    RatioReporter reporter;                       \
    benchmark::RunSpecifiedBenchmarks(&reporter); \
    benchmark::Shutdown();                        \
    return 0;                                     \
  }
