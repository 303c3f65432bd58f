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
// {"type":"outcome","kind":...,"reason":...,"mayBeInBootloader":...,...}; a refused package
// adds "packageProblem" (cli/package_problem).
std::string OutcomeJson(const RunOutcome& outcome);
// {"ok":true,"product":{...},"version":...} or {"ok":false,"message":...,"problem":...}
std::string PackageFactsJson(const Result<PackageFacts>& facts);
// {"ok":true} or {"ok":false,"problem":"read"|"size"|"digest","message":...}
std::string DownloadCheckJson(const expected<void, DownloadRefusal>& checked);
// {"found":true,"mode":...,"product":...,"firmware":...,"firmwareKnown":...} or
// {"found":false,"reason":...,"portError":...}. An unknown firmware is "", never "0.0.0".
std::string SurveyJson(const TargetSurvey& survey);
// {"ok":true,"invalidEntries":n,"relation":...,"offer":entry|null,"reinstall":entry|null,
//  "older":[entry...],"groups":[{"product":...,"entries":[entry...]}...]}, or the same with
// "ok":false and a "message" when the text is no catalogue. An entry is {"file","product",
// "version","size","sha256","newest"} and "notes" where it has them.
std::string CatalogueOfferJson(const Result<CatalogueOffer>& offer);
// The port chooser's filters, one for each USB identity that the search admits
// and a browser can ask for.
std::string PortFiltersJson();

}  // namespace programmer
