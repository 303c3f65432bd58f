/*
 * Turns the answers of the page's queries and the events of a run into compact JSON strings. Small
 * builders make the shared pieces, a product, a package, a target and a catalogue entry, so that
 * each has one shape wherever it appears, and the name functions fix the words for the
 * enumerations. The public functions assemble these pieces and dump them; they keep no state and
 * may be called in any order. With its default settings dump() throws on a string that is not
 * valid UTF-8, so messages, versions and notes must be UTF-8.
 */
#include "cli/page_json.hpp"

#include <nlohmann/json.hpp>

#include "cli/package_problem.hpp"
#include "link/target_usb_id.hpp"

namespace programmer {

namespace {

using nlohmann::json;

// The one form of a product on the page: the tool's name, and its display
// form for people.
json ProductJson(ProductId product, std::int64_t value) {
  // The id is the number the caller passes, while the name, the display form and "known" come from
  // the enumerator. A package can so show the number it carries even when its product is the
  // undefined one.
  return json{{"id", value},
              {"name", String(product)},
              {"display", DisplayName(product)},
              {"known", product != ProductId::UndefinedProductId}};
}

json PackageJson(const PackageFacts& facts) {
  return json{{"product", ProductJson(facts.product, facts.productValue)}, {"version", facts.version}};
}

// A firmware that is not known is "": the "0.0.0" that stands for it is no version.
json TargetJson(const TargetFacts& facts) {
  // A target has no separate raw number as a package does, so the enumerator's own value serves as
  // the id.
  return json{{"product", ProductJson(facts.product, static_cast<std::int64_t>(facts.product))},
              {"firmware", facts.firmwareKnown ? facts.firmware : std::string()},
              {"firmwareKnown", facts.firmwareKnown}};
}

json EntryJson(const CatalogueEntry& entry) {
  json answer{{"file", entry.file},
              {"product", ProductJson(entry.product, static_cast<std::int64_t>(entry.product))},
              {"version", entry.version},
              {"size", entry.size},
              {"sha256", entry.sha256},
              {"newest", entry.newest}};
  // Entries without notes lack the key altogether, rather than carrying null or an empty text.
  if (entry.notes) answer["notes"] = *entry.notes;
  return answer;
}

// Both branches have to be of type json for the conditional to compile, hence the explicit
// json(nullptr).
json EntryOrNull(const std::optional<CatalogueEntry>& entry) { return entry ? EntryJson(*entry) : json(nullptr); }

// These words are part of what the page reads, so renaming an enumerator must leave them alone.
// The return after the switch answers for a value outside the enumerators; the name functions
// below follow the same pattern.
const char* RelationName(CatalogueRelation relation) {
  switch (relation) {
    case CatalogueRelation::Newer: return "newer";
    case CatalogueRelation::UpToDate: return "upToDate";
    case CatalogueRelation::InstalledNewer: return "installedNewer";
    case CatalogueRelation::VersionUnknown: return "versionUnknown";
    case CatalogueRelation::Unidentified: return "unidentified";
    case CatalogueRelation::NoEntry: return "noEntry";
    case CatalogueRelation::Bootloader: return "bootloader";
    case CatalogueRelation::None: return "none";
  }
  return "none";
}

const char* ProblemName(DownloadProblem problem) {
  switch (problem) {
    case DownloadProblem::Read: return "read";
    case DownloadProblem::Size: return "size";
    case DownloadProblem::Digest: return "digest";
  }
  return "read";
}

const char* KindName(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Success: return "success";
    case OutcomeKind::Refused: return "refused";
    case OutcomeKind::Failed: return "failed";
    case OutcomeKind::Lost: return "lost";
    case OutcomeKind::Fault: return "fault";
  }
  return "fault";
}

const char* ReasonName(OutcomeReason reason) {
  switch (reason) {
    // No reason is an empty string, not null, so "reason" is a string in every outcome.
    case OutcomeReason::None: return "";
    case OutcomeReason::Package: return "package";
    case OutcomeReason::Product: return "product";
    case OutcomeReason::NotAnUpdate: return "not-an-update";
    case OutcomeReason::BootloaderMode: return "bootloader-mode";
    case OutcomeReason::Offline: return "offline";
    case OutcomeReason::NoAmplifier: return "no-amplifier";
    case OutcomeReason::PortFailed: return "port-failed";
  }
  return "";
}

const char* ModeName(TargetMode mode) {
  switch (mode) {
    case TargetMode::Frontend: return "Frontend";
    case TargetMode::Bootloader: return "Bootloader";
    case TargetMode::Offline: return "Offline";
  }
  return "Offline";
}

}  // namespace

std::string ReportEventJson(const RunReport& report) {
  // The facts are optional, so each is checked before it is dereferenced. A stage that arrives
  // without its facts leaves the switch and is told as "started", for instance PackageRead with no
  // package.
  switch (report.stage) {
    case RunStage::PackageRead:
      if (report.package) return json{{"type", "package"}, {"package", PackageJson(*report.package)}}.dump();
      break;
    case RunStage::TargetIdentified:
      if (report.target) return json{{"type", "target"}, {"target", TargetJson(*report.target)}}.dump();
      break;
    case RunStage::Writing: return json{{"type", "writing"}}.dump();
    case RunStage::Started: break;
  }
  return json{{"type", "started"}}.dump();
}

std::string OutcomeJson(const RunOutcome& outcome) {
  // "package" and "target" stay in the object as null when the run ended before learning them;
  // only "packageProblem" is a key that comes and goes.
  json answer{{"type", "outcome"},
              {"kind", KindName(outcome.kind)},
              {"reason", ReasonName(outcome.reason)},
              {"mayBeInBootloader", outcome.mayBeInBootloader},
              {"message", outcome.message},
              {"portError", outcome.portError},
              {"status", outcome.status},
              {"package", outcome.package ? PackageJson(*outcome.package) : json(nullptr)},
              {"target", outcome.target ? TargetJson(*outcome.target) : json(nullptr)}};
  // A package refused: what its reader's error means for the person holding the file.
  if (outcome.reason == OutcomeReason::Package) answer["packageProblem"] = PackageProblemName(PackageProblemOf(outcome.message));
  return answer.dump();
}

std::string PackageFactsJson(const Result<PackageFacts>& facts) {
  if (!facts) {
    return json{{"ok", false},
                {"message", facts.error().message},
                {"problem", PackageProblemName(PackageProblemOf(facts.error().message))}}
        .dump();
  }
  // The package's keys sit at the top level beside "ok", not nested under a "package" key as in
  // the events.
  json answer = PackageJson(*facts);
  answer["ok"] = true;
  return answer.dump();
}

std::string DownloadCheckJson(const expected<void, DownloadRefusal>& checked) {
  if (!checked) {
    return json{{"ok", false}, {"problem", ProblemName(checked.error().problem)}, {"message", checked.error().message}}
        .dump();
  }
  return json{{"ok", true}}.dump();
}

std::string SurveyJson(const TargetSurvey& survey) {
  if (!survey.found) {
    // An empty port error means that no failure to open was noted, so the reason is that no
    // amplifier was found; any text there makes it "port-failed".
    return json{{"found", false},
                {"reason", survey.portError.empty() ? "no-amplifier" : "port-failed"},
                {"portError", survey.portError}}
        .dump();
  }
  // Starts from the answer for an amplifier that is found but not asked for its identity, as in
  // its bootloader: product and firmware are null. Null firmware thus differs from "", which means
  // that the amplifier was asked and its version is not known.
  json answer{{"found", true},
              {"mode", ModeName(survey.mode)},
              {"product", nullptr},
              {"firmware", nullptr},
              {"firmwareKnown", false}};
  if (survey.target) {
    // Built by the shared builder and then copied key by key, which keeps the unknown-firmware
    // rule in one place while the survey's answer stays flat.
    const json target = TargetJson(*survey.target);
    answer["product"] = target["product"];
    answer["firmware"] = target["firmware"];
    answer["firmwareKnown"] = target["firmwareKnown"];
  }
  return answer.dump();
}

std::string CatalogueOfferJson(const Result<CatalogueOffer>& offer) {
  // Every key gets its empty value first, so a failed reading has the same shape as a good one and
  // the page can walk "older" and "groups" without checking for them. A failure only adds
  // "message".
  json answer{{"ok", offer.has_value()},
              {"invalidEntries", 0},
              {"relation", RelationName(CatalogueRelation::None)},
              {"offer", nullptr},
              {"reinstall", nullptr},
              {"older", json::array()},
              {"groups", json::array()}};
  if (!offer) {
    answer["message"] = offer.error().message;
    return answer.dump();
  }
  answer["invalidEntries"] = offer->invalidEntries;
  answer["relation"] = RelationName(offer->relation);
  answer["offer"] = EntryOrNull(offer->offer);
  answer["reinstall"] = EntryOrNull(offer->reinstall);
  for (const CatalogueEntry& entry : offer->older) answer["older"].push_back(EntryJson(entry));
  for (const CatalogueGroup& group : offer->groups) {
    json entries = json::array();
    for (const CatalogueEntry& entry : group.entries) entries.push_back(EntryJson(entry));
    // The two inner pairs each begin with a string, so the library reads the braces as one object
    // with the keys "product" and "entries" and appends that to the array.
    answer["groups"].push_back(
        {{"product", ProductJson(group.product, static_cast<std::int64_t>(group.product))}, {"entries", entries}});
  }
  return answer.dump();
}

std::string PortFiltersJson() {
  // A browser takes a product id only together with a vendor id, so a device
  // that shows the amplifier's product id under another vendor id is reached
  // through the chooser without filters, and the search checks it then.
  return json::array({json{{"usbVendorId", kTargetVendorId}}}).dump();
}

}  // namespace programmer
