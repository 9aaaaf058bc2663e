// A console reporter that, after the usual report, prints each figure of
// the run beside its peer's and their ratio: the medians when the runs are
// repeated, else the single runs. Only ratios from one run mean much on a
// shared machine.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class peer_ratio_reporter : public benchmark::ConsoleReporter {
public:
    // A benchmark's figure (its run name, "name/args") and its peer's.
    struct pair_s {
        std::string figure;
        std::string peer;
    };
    // What a run measured, in the unit the heading names.
    using value_fn = std::function<double(const Run &)>;

    peer_ratio_reporter(std::vector<pair_s> pairs, value_fn value, std::string unit)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
          pairs_(std::move(pairs)), value_(std::move(value)), unit_(std::move(unit))
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const bool aggregate = r.run_type == Run::RT_Aggregate;
            if ((aggregate && r.aggregate_name != "median") || r.error_occurred) {
                continue;
            }
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) {
                name += "/" + r.run_name.args;
            }
            if (!aggregate && medians_.count(name)) {
                continue;
            }
            values_[name] = value_(r);
            if (aggregate) {
                medians_.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\n%-34s %14s %14s %8s\n", "figure", unit_.c_str(), ("peer " + unit_).c_str(),
               "ratio");
        for (const pair_s &p : pairs_) {
            auto figure = values_.find(p.figure), peer = values_.find(p.peer);
            if (figure != values_.end() && peer != values_.end()) {
                printf("%-34s %14.2f %14.2f %8.3f\n", p.figure.c_str(), figure->second,
                       peer->second, figure->second / peer->second);
            }
        }
    }

private:
    std::vector<pair_s> pairs_;
    value_fn value_;
    std::string unit_;
    std::map<std::string, double> values_;
    std::set<std::string> medians_;
};
