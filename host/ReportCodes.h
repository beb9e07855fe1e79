// ReportCodes.h - the codes that teskhost's report gives beside its words: why a run could not run, and why a goal is
// not reached.
//
// The codes are data, in report-codes.json, which the build makes into
// report-codes.inc; the report's schema documents each, and the tests hold
// it to exactly these. Each set is open: adding a code is one row there.
// Their texts are the report's, written where the report is (ReportJson.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "report-codes.inc"

#define QLFF_CODE_ENUMERATOR(name, ...) name,

// Why teskhost could not run (exit status 1), or how it was used wrongly (2).
enum class ErrorCode : uint8_t { REPORT_CODES_ERRORS(QLFF_CODE_ENUMERATOR) };

// Why a verdict's goal is not reached, or might not be.
enum class ReasonCode : uint8_t { REPORT_CODES_REASONS(QLFF_CODE_ENUMERATOR) };

#undef QLFF_CODE_ENUMERATOR

// The exit status that a run ended by `code` exits with: 1 or 2.
inline int ExitStatusOf(ErrorCode code) {
#define QLFF_CODE_EXIT_STATUS(name, text, exitStatus) exitStatus,
    static constexpr int kExitStatuses[] = {REPORT_CODES_ERRORS(QLFF_CODE_EXIT_STATUS)};
#undef QLFF_CODE_EXIT_STATUS
    return kExitStatuses[static_cast<std::size_t>(code)];
}
