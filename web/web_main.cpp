// The web page's entry points: the same front end as the command-line tool on
// the browser's platform (cli/real_platform_web.cpp), and the questions that
// the page asks the core before a run. Answers are JSON texts (cli/page_json);
// a text returned stays valid until the next call of the same function.

#include <emscripten.h>

#include <string>
#include <vector>

#include "cli/frontend.hpp"
#include "cli/log_session.hpp"
#include "cli/page_json.hpp"
#include "cli/page_queries.hpp"
#include "core/log.hpp"

namespace {

// The log level of the command-line options that the page offers.
programmer::LogLevel LevelOf(int verbosity) {
  if (verbosity >= 2) return programmer::LogLevel::Debug;
  return verbosity == 1 ? programmer::LogLevel::Info : programmer::LogLevel::Error;
}

// Runs a question with the log going to the page's log region at the level chosen there.
template <class Question>
const char* Answer(std::string& kept, int verbosity, Question question) {
  const programmer::Platform platform = programmer::RealPlatform();
  const programmer::LogSession session(platform.err);
  programmer::SetLogLevel(LevelOf(verbosity));
  kept = question(platform);
  return kept.c_str();
}

}  // namespace

extern "C" {

// Runs the tool on the package that the page's file source serves under
// that name, with the options as on the command line ("-force", "-v",
// "-vv"), and returns its exit status.
EMSCRIPTEN_KEEPALIVE int pg_run(const char* package, int force, int verbosity) {
  std::vector<std::string> args{"Programmer"};
  if (force != 0) args.emplace_back("-force");
  if (verbosity == 1) args.emplace_back("-v");
  if (verbosity >= 2) args.emplace_back("-vv");
  // A file's name is never an option, whatever its first character.
  args.emplace_back("--");
  args.emplace_back(package);
  return programmer::RunFrontEnd(args, programmer::RealPlatform());
}

// The chosen package's product and version, or why it is no package for a run.
EMSCRIPTEN_KEEPALIVE const char* pg_inspect_package(const char* package) {
  static std::string kept;
  return Answer(kept, 0, [&](const programmer::Platform&) {
    return programmer::PackageFactsJson(programmer::InspectPackage(package));
  });
}

// Whether the fetched package is the one that the catalogue names.
EMSCRIPTEN_KEEPALIVE const char* pg_check_package(const char* package, const char* sha256Hex) {
  static std::string kept;
  return Answer(kept, 0, [&](const programmer::Platform&) {
    return programmer::CheckJson(programmer::CheckPackageDigest(package, sha256Hex));
  });
}

// The amplifier on the chosen port: its mode and, in its application, product and firmware.
EMSCRIPTEN_KEEPALIVE const char* pg_identify(int verbosity) {
  static std::string kept;
  return Answer(kept, verbosity, [](const programmer::Platform& platform) {
    return programmer::SurveyJson(programmer::SurveyTarget(platform));
  });
}

// The newest catalogue entry for the product, and whether it is installed already.
EMSCRIPTEN_KEEPALIVE const char* pg_catalogue_pick(const char* catalogue, double productId, const char* installed) {
  static std::string kept;
  kept = programmer::PickJson(
      programmer::PickFromCatalogue(catalogue, static_cast<std::int64_t>(productId), installed));
  return kept.c_str();
}

// The port chooser's filters, from the core's own USB ids.
EMSCRIPTEN_KEEPALIVE const char* pg_port_filters() {
  static const std::string kept = programmer::PortFiltersJson();
  return kept.c_str();
}

// The build's version, as the release artifacts carry it.
EMSCRIPTEN_KEEPALIVE const char* pg_version() { return PG_VERSION_TEXT; }

}  // extern "C"
