// The web page's entry points: the same front end as the command-line tool on
// the browser's platform (cli/real_platform_web.cpp), and the questions that
// the page asks the core before a run. Answers are JSON texts (cli/page_json);
// a text returned stays valid until the next call of the same function.

#include <emscripten.h>

#include <cstdint>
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

// A JavaScript number as a count of bytes; one that is no whole number of
// bytes becomes a count that no file has.
std::uint64_t ByteCount(double size) {
  constexpr double kLargestExact = 9007199254740992.0;  // 2^53
  if (!(size >= 0 && size <= kLargestExact) || size != static_cast<double>(static_cast<std::uint64_t>(size))) {
    return UINT64_MAX;
  }
  return static_cast<std::uint64_t>(size);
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

// Whether the fetched package is the one that the catalogue names: its size, then its SHA-256.
EMSCRIPTEN_KEEPALIVE const char* pg_check_package(const char* package, const char* sha256Hex, double size) {
  static std::string kept;
  return Answer(kept, 0, [&](const programmer::Platform&) {
    return programmer::DownloadCheckJson(programmer::CheckDownload(package, sha256Hex, ByteCount(size)));
  });
}

// The amplifier on the chosen port: its mode and, in its application, product and firmware.
EMSCRIPTEN_KEEPALIVE const char* pg_identify(int verbosity) {
  static std::string kept;
  return Answer(kept, verbosity, [](const programmer::Platform& platform) {
    return programmer::SurveyJson(programmer::SurveyTarget(platform));
  });
}

// What the catalogue offers the amplifier that pg_identify found: mode "Frontend" or
// "Bootloader" as it answered, "" for none asked; the product's value (0: not known); the
// installed firmware, "" when not known.
EMSCRIPTEN_KEEPALIVE const char* pg_catalogue_offer(const char* catalogue, const char* mode, double productId,
                                                    const char* firmware) {
  static std::string kept;
  programmer::CatalogueQuestion question;
  const std::string modeText = mode;
  if (modeText == "Frontend") question.mode = programmer::TargetMode::Frontend;
  if (modeText == "Bootloader") question.mode = programmer::TargetMode::Bootloader;
  if (productId >= 0 && productId <= 4294967295.0) {
    question.product = programmer::ToProductId(static_cast<std::uint32_t>(productId));
  }
  question.firmware = firmware;
  kept = programmer::CatalogueOfferJson(programmer::OfferFromCatalogue(catalogue, question));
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
