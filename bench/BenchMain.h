#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// A console reporter that also keeps each benchmark's median (and its counters' medians), by name
// and argument ("BM_Read/1000000"), for Summary() to print the ratios that matter once all have
// run.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) {
                name += "/" + run.run_name.args;
            }
            medians_[name] = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters) {
                counters_[name + ":" + counter] = value.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nGoals (medians):\n");
        Summary();
    }

protected:
    virtual void Summary() = 0;
    // The median real time of a run, in its benchmark's unit.
    double Median(const std::string& name) { return medians_[name]; }
    // The median of one of its counters.
    double Counter(const std::string& name, const std::string& counter) {
        return counters_[name + ":" + counter];
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> counters_;
};

// Runs the benchmarks selected by `args` (argv without the options the caller took) with five
// repetitions, reporting aggregates only.
inline void RunBenchmarks(std::vector<char*> args, MedianReporter& reporter) {
    static std::string repetitions = "--benchmark_repetitions=5";
    static std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
