// A console reporter that also prints, at the end, how each benchmark named
// "<case>/larkspan" compares with "<case>/reference": reference time divided
// by ours, so a figure above 1 means ours is faster. With repetitions the
// medians are compared, not the last repetition.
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
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.str();
      size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      std::string side = name.substr(slash + 1);
      // A median, once there, stands for the case.
      if (!median && medians_.count(name)) continue;
      if (median) medians_[name] = true;
      times_[name.substr(0, slash)][side] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (auto& [name, sides] : times_) {
      if (sides.count("larkspan") && sides.count("reference") && sides["larkspan"] > 0)
        std::printf("ratio %-40s %6.2fx\n", name.c_str(), sides["reference"] / sides["larkspan"]);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
  std::map<std::string, bool> medians_;  // cases whose median was reported
};

#define LARK_BENCHMARK_MAIN_WITH_RATIOS()         \
  int main(int argc, char** argv) {               \
    benchmark::Initialize(&argc, argv);           \
    RatioReporter reporter;                       \
    benchmark::RunSpecifiedBenchmarks(&reporter); \
    benchmark::Shutdown();                        \
    return 0;                                     \
  }
