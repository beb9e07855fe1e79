// DryThenReal.h - a run of teskhost made dry, then for real, on one machine: the dry run changes nothing, and
// predicts the lines that the real run logs and the status it exits with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Reports.h"
#include "Teskhost.h"
#include "TestMachine.h"

// The two runs; their reports are null where none was asked for.
struct DryAndReal {
    Reported dry;
    Reported real;
};

// Whether both runs write their report (--json) into the suite's report folder.
enum class Reporting { kNone, kReports };

// `run` made dry, then for real, on `machine`: the dry run must change
// nothing, print the lines that the real run then logs, and exit with the
// status that the real run exits with; where they write reports, each
// report must hold the status its run exits with.
inline DryAndReal DryThenReal(const TestMachine& machine, const Args& run, Reporting reporting = Reporting::kNone) {
    const auto once = [reporting](const Args& args) {
        return reporting == Reporting::kReports ? RunReported(args) : Reported{Teskhost(args), nullptr};
    };
    const std::string before = machine.Snapshot();
    DryAndReal runs{once(With({"--dry-run"}, run)), {}};
    EXPECT_EQ(machine.Snapshot(), before) << "the dry run changed the machine";
    runs.real = once(run);
    EXPECT_EQ(runs.dry.run.standardOutput, runs.real.run.standardOutput) << runs.dry.run.standardError;
    EXPECT_EQ(runs.dry.run.exitStatus, runs.real.run.exitStatus) << runs.real.run.standardError;
    if (reporting == Reporting::kReports) {
        for (const Reported* reported : {&runs.dry, &runs.real}) {
            EXPECT_EQ(reported->report["outcome"]["exitStatus"], reported->run.exitStatus);
        }
    }
    return runs;
}
