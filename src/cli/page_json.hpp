#pragma once
// The page's view of the core's answers and events, as JSON texts: the web
// page reads these and never the console lines. Kept apart from the browser's
// glue so that every build tests them.

#include <string>

#include "cli/page_queries.hpp"
#include "cli/run_outcome.hpp"
#include "programmer/run_report.hpp"

namespace programmer {

// The step that the report has just reached: {"type":"package"|"target"|"writing", ...}.
std::string ReportEventJson(const RunReport& report);
// {"type":"outcome","kind":...,"reason":...,"mayBeInBootloader":...,...}
std::string OutcomeJson(const RunOutcome& outcome);
// {"ok":true,"product":{...},"version":...} or {"ok":false,"message":...}
std::string PackageFactsJson(const Result<PackageFacts>& facts);
// {"ok":true} or {"ok":false,"message":...}
std::string CheckJson(const Result<void>& checked);
// {"found":true,"mode":...,"product":...,"firmware":...} or {"found":false,"reason":...,"portError":...}
std::string SurveyJson(const TargetSurvey& survey);
// {"entry":{...}|null,"upToDate":bool} or {"entry":null,"upToDate":false,"message":...}
std::string PickJson(const Result<CataloguePick>& pick);
// The port chooser's filters, one for each USB identity that the search admits
// and a browser can ask for.
std::string PortFiltersJson();

}  // namespace programmer
