// ReportJson.h - teskhost's report, written from the run's types: the one place that knows the report's format.
//
// The format is "teskhost-report", version "major.minor": a minor version
// only adds (members, and codes to the open sets of codes), anything else
// makes a new major version. The schema, host/teskhost-report.schema.json,
// says what each member is; it ships in the release beside teskhost.exe, and
// tests/report-format holds the frozen schema, reports and consumer of each
// released version. Nothing else builds or reads the report's JSON; the names
// that the report gives the run's values are here, and the few places that
// say them in words (teskhost's standard error, a cause) take them from here.
#pragma once

#include <string>

#include "RunModel.h"

// The report's format and its version, as the document names them.
constexpr char kReportFormat[] = "teskhost-report";
constexpr char kReportVersion[] = "1.0";

// The report of `run`, as written: UTF-8, indented, ending in a line break.
std::string ReportText(const Run& run);

// Whether `bytes` are a teskhost report: a JSON document of this format, of any version.
bool IsReportText(const std::string& bytes);

// The report's names of a step ("UninstallFirefoxPlugin"), a check
// ("pluginAbsent") and a goal ("reached").
const char* StepName(Step step);
const char* CheckName(CheckKind check);
const char* GoalName(Goal goal);
