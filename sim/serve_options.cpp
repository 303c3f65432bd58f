/*
 * Turns the serve command's arguments into ServeOptions. A table of setters writes link, fault and
 * output settings straight into the result, while everything that describes the device is first
 * gathered in Choices. Only when all arguments are applied does MakeDevice combine those choices,
 * so the product, profile and image options may come in any order. Errors travel back as texts,
 * and the first one ends the parse.
 */
#include "sim/serve_options.hpp"

#include <functional>
#include <map>
#include <optional>

#include "sim/command_options.hpp"
#include "sim/numbers.hpp"
#include "sim/products.hpp"
#include "sim/profile_file.hpp"

namespace sim {

// Written separately from the option table in ParseServeOptions, so an option added, renamed or
// given other limits has to change in both places.
const char* const kServeUsage =
    "Usage: programmer-sim serve [options]\n"
    "\n"
    "Serves the simulated target on a pseudo-terminal. The first line on stdout is\n"
    "\"pty: <path>\" (then \"link: <path>\" with --link). Serves until SIGINT or SIGTERM.\n"
    "Commands are counted from 1 over the whole session, in both firmwares.\n"
    "\n"
    "The target:\n"
    "  --product NAME|ID          product by constant name, display name or id (default Norvik_RX200)\n"
    "  --identify register|dsp    dsp: register 0x1B answers an invalid reply, so the product is\n"
    "                             known only from the hardware id and the DSP image (default register)\n"
    "  --product-reply error|prefix   the invalid reply with --identify dsp: \"<E>\" (default) or an\n"
    "                             11-character frame with a wrong prefix\n"
    "  --dsp-image first|second|K|unknown   the DSP image: the first or second of the product's\n"
    "                             group (default first), reference image K (0 to 8), or one in no group\n"
    "  --dsp-sizes M0,M1,PROG     the size words the DSP reports (sizeMem0, sizeMem1, sizeProg)\n"
    "  --firmware-id HEX          register 0x1A (default 01020300: version 1.2.3)\n"
    "  --hardware-id HEX          register 0x00 (default: brand in bits 7-0, model in bits 23-16)\n"
    "  --product-register HEX     register 0x1B (default: the product's id)\n"
    "  --start-in-bootloader      the bootloader runs from the start\n"
    "  --profile FILE             serve the finish guard and the DSP images of this target profile\n"
    "                             (first and second above: of its groups); each digest must be of\n"
    "                             an image the simulator makes (default: the reference profile)\n"
    "\n"
    "Faults:\n"
    "  --ignore-restart           stay in the application after <WU1,2>\n"
    "  --silent                   never reply\n"
    "  --silent-from K            no reply from the K-th command on\n"
    "  --garbage KINDS            spoil replies of these kinds, a comma list of mode, register, dsp,\n"
    "                             read (word-read) or all\n"
    "  --garbage-style value|digits|noise   value: right shape, wrong value; digits: right frame,\n"
    "                             digits that are not hexadecimal; noise: plain garbage ending in '>'\n"
    "                             or a garbage line (default noise)\n"
    "  --garbage-from K           spoil only from the K-th command on (default 1)\n"
    "  --garbage-count N          spoil only N replies (default: all)\n"
    "  --corrupt-row ROW[,TIMES[,BLOCK]]   word-reads of row ROW (256 bytes from 0x2000 + 256*ROW)\n"
    "                             answer with bit 0 flipped during the first TIMES attempts (each\n"
    "                             begins with the row's page-clear; a number or always, the default),\n"
    "                             only in block BLOCK (0 to 3) if given; may be repeated\n"
    "  --unplug-after K           the K-th command is the last one taken: it is not carried out\n"
    "                             nor answered, and the pseudo-terminal goes away\n"
    "\n"
    "The link:\n"
    "  --reply-delay MS           hold every reply back this many milliseconds\n"
    "  --pace                     time the link like the real one: 86.8 us per byte each way\n"
    "                             (115200 baud, 10 bits), replies released at 1 ms frame boundaries\n"
    "  --replug-at-restart        the restart into the bootloader is a USB re-enumeration: the\n"
    "                             pseudo-terminal goes away and a new one comes; prints\n"
    "                             \"replug: <path>\" then, and \"unplugged\" when the device goes\n"
    "  --link PATH                a symlink to the pseudo-terminal (replaces an existing symlink;\n"
    "                             removed on stop and on unplug)\n"
    "  --transcript FILE          write the commands received and the events (\"cmd ...\",\n"
    "                             \"event ...\" lines) to FILE when stopping\n";

namespace {

// Keeps empty parts: "3,,2" gives "3", "" and "2", and an empty text gives one empty part. The
// result therefore has at least one element, which ParseCorruption relies on when it reads
// parts[0].
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    // Without a further comma, comma is npos and the count becomes huge; substr cuts it to the end
    // of the text. After a trailing comma, from equals the size, which substr still accepts and
    // answers with an empty part.
    parts.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

// Zero is refused like a text that is no number, which is why the messages of its callers ask for
// a number from 1.
std::optional<std::uint64_t> ParseCount(const std::string& text) {
  auto value = ParseDecimal64(text);
  if (!value || *value == 0) return std::nullopt;
  return value;
}

// Each word adds its bits, so "mode,dsp" selects both kinds and naming a kind twice changes
// nothing. An empty word is unknown, so "mode," is an error.
expected<unsigned, std::string> ParseKinds(const std::string& text) {
  static const std::map<std::string, unsigned> kKinds = {
      {"mode", kModeReply}, {"register", kRegisterReply}, {"dsp", kDspReply}, {"read", kWordReadReply},
      {"all", kAllReplies}};
  unsigned kinds = 0;
  for (const std::string& word : SplitCommas(text)) {
    const auto found = kKinds.find(word);
    if (found == kKinds.end()) return unexpected("unknown reply kind \"" + word + "\" (mode, register, dsp, read, all)");
    kinds |= found->second;
  }
  return kinds;
}

// The parts go by position: "5,3,1" is row 5, 3 attempts, block 1. A block can't be given without
// the times before it; "5,always,1" names the block and leaves attempts at its default.
expected<RowCorruption, std::string> ParseCorruption(const std::string& text) {
  const std::vector<std::string> parts = SplitCommas(text);
  RowCorruption corruption;
  const auto row = ParseDecimal64(parts[0]);
  // 0x20000 / 256 is 512, so rows 0 to 511 pass. The range is checked on the 64-bit value, before
  // the cast could cut a large number down to a valid row.
  if (parts.size() > 3 || !row || *row >= 0x20000 / 256) return unexpected("bad --corrupt-row \"" + text + "\"");
  corruption.row = static_cast<std::uint32_t>(*row);
  if (parts.size() >= 2 && parts[1] != "always") {
    const auto times = ParseCount(parts[1]);
    // The upper limit also keeps the cast to unsigned from losing bits.
    if (!times || *times > 1000000) return unexpected("bad --corrupt-row times \"" + parts[1] + "\"");
    corruption.attempts = static_cast<unsigned>(*times);
  }
  if (parts.size() == 3) {
    const auto block = ParseDecimal64(parts[2]);
    if (!block || *block > 3) return unexpected("bad --corrupt-row block \"" + parts[2] + "\" (0 to 3)");
    corruption.block = static_cast<unsigned>(*block);
  }
  return corruption;
}

// What the options name before they are combined into a device.
struct Choices {
  // The first table entry, Norvik_RX200, which the usage text names as the default.
  Product product = AllProducts()[0];
  IdentifyPath path = IdentifyPath::Register;
  // The optional members tell an option that wasn't given from one given with any value, zero
  // included; MakeDevice overrides only what was given.
  std::optional<ProductRegisterReply> productReply;
  // Stays text until MakeDevice, because "first" and "second" mean nothing without the product and
  // the profile, which may come later in the arguments.
  std::string dspImage = "first";
  std::optional<DspLayout> dspSizes;
  std::optional<std::uint32_t> firmwareId, hardwareId, productRegister;
  bool startInBootloader = false;
  ServedProfile profile;
};

// Starts from the configuration ConfigFor gives for the product, identify path and profile, then
// lays the explicit options over it. The overrides must come last, or the assignment of the whole
// device would wipe them out.
expected<DeviceConfig, std::string> MakeDevice(const Choices& c) {
  DeviceConfig device;
  if (c.dspImage == "first" || c.dspImage == "second") {
    // 0 and 1 choose the first or second image of the product's group; a choice that ConfigFor
    // can't meet comes back as its error.
    auto config = ConfigFor(c.product, c.path, c.dspImage == "first" ? 0 : 1, c.profile);
    if (!config) return unexpected(config.error());
    device = *config;
  } else {
    // A numbered or unknown image still needs a full device, so the first image's configuration
    // serves as the base and only the seed and layout are replaced below.
    auto config = ConfigFor(c.product, c.path, 0, c.profile);
    if (!config) return unexpected(config.error());
    device = *config;
    unsigned seed = kUnknownImage;
    if (c.dspImage != "unknown") {
      const auto k = ParseDecimal64(c.dspImage);
      // Compared before the cast to unsigned, so a large 64-bit number can't wrap round to a valid
      // image.
      if (!k || *k >= kReferenceImageCount) {
        return unexpected("bad --dsp-image \"" + c.dspImage + "\" (first, second, 0 to 8, unknown)");
      }
      seed = static_cast<unsigned>(*k);
    }
    // Seed and layout change together; otherwise the device would hold one image and report the
    // sizes of another, which should happen only when --dsp-sizes asks for it.
    device.dspSeed = seed;
    device.dspLayout = ReferenceLayout(seed);
  }
  if (c.productReply) {
    // Reported as an error rather than ignored. The check can't sit in the option's setter, since
    // --identify may follow --product-reply.
    if (c.path != IdentifyPath::Dsp) return unexpected("--product-reply needs --identify dsp");
    device.productRegister = *c.productReply;
  }
  // Comes after both branches above, so given sizes replace the layout whichever way the image was
  // chosen.
  if (c.dspSizes) device.dspLayout = *c.dspSizes;
  if (c.firmwareId) device.firmwareId = *c.firmwareId;
  if (c.hardwareId) device.hardwareId = *c.hardwareId;
  // Two similar fields: productId takes the number given with --product-register, while
  // productRegister, set above, holds the kind of reply.
  if (c.productRegister) device.productId = *c.productRegister;
  if (c.startInBootloader) device.startMode = Mode::Bootloader;
  return device;
}

}  // namespace

// The setters hold references to options and choices, so both are declared before the table and
// outlive it. A setter returns nullopt for success and a text for an error.
expected<ServeOptions, std::string> ParseServeOptions(const std::vector<std::string>& args) {
  ServeOptions options;
  Choices choices;
  using Setter = std::function<OptionError(const std::string&)>;
  // Makes a setter for one hexadecimal option. The setter keeps a reference to its target and the
  // bare name pointer, so the target must outlive the table and the name must be a string literal
  // or live as long.
  const auto hex = [](std::optional<std::uint32_t>& into, const char* name) -> Setter {
    return [&into, name](const std::string& v) -> OptionError {
      into = ParseHex32(v);
      if (!into) return std::string("bad ") + name + " \"" + v + "\" (hexadecimal, at most 8 digits)";
      return std::nullopt;
    };
  };
  // Like hex, but for counts from 1. The target is written only after the text has parsed, so a
  // bad value leaves its default in place.
  const auto count = [](std::uint64_t& into, const char* name) -> Setter {
    return [&into, name](const std::string& v) -> OptionError {
      const auto k = ParseCount(v);
      if (!k) return std::string("bad ") + name + " \"" + v + "\" (a number from 1)";
      into = *k;
      return std::nullopt;
    };
  };

  // Entries marked true hand their value to a setter; the Flag entries at the end take none.
  // --silent writes 1 into the same field as --silent-from, so silence begins with the first
  // command, and if both are given the setter that runs last decides.
  const std::vector<CommandOption> table = {
      {"--product", true,
       [&](const std::string& v) -> OptionError {
         auto product = FindProduct(v);
         if (!product) return "unknown product \"" + v + "\"";
         // Copies the entry; its two names are views of string literals in the product table, so
         // they stay valid.
         choices.product = *product;
         return std::nullopt;
       }},
      {"--identify", true,
       [&](const std::string& v) -> OptionError {
         if (v != "register" && v != "dsp") return "bad --identify \"" + v + "\" (register or dsp)";
         choices.path = v == "dsp" ? IdentifyPath::Dsp : IdentifyPath::Register;
         return std::nullopt;
       }},
      {"--product-reply", true,
       [&](const std::string& v) -> OptionError {
         if (v != "error" && v != "prefix") return "bad --product-reply \"" + v + "\" (error or prefix)";
         choices.productReply = v == "error" ? ProductRegisterReply::ErrorFrame : ProductRegisterReply::WrongPrefix;
         return std::nullopt;
       }},
      {"--dsp-image", true,
       [&](const std::string& v) -> OptionError {
         // Any text is accepted here; MakeDevice reports a bad one.
         choices.dspImage = v;
         return std::nullopt;
       }},
      {"--dsp-sizes", true,
       [&](const std::string& v) -> OptionError {
         const std::vector<std::string> parts = SplitCommas(v);
         std::optional<std::uint32_t> sizes[3];
         // The i < 3 limit keeps a longer list from writing past the array; the size test after it
         // then rejects that list. Each number may be decimal or hexadecimal: "0x100,512,1024"
         // gives 256, 512 and 1024.
         for (std::size_t i = 0; i < parts.size() && i < 3; ++i) sizes[i] = ParseNumber32(parts[i]);
         if (parts.size() != 3 || !sizes[0] || !sizes[1] || !sizes[2]) {
           return "bad --dsp-sizes \"" + v + "\" (three numbers: M0,M1,PROG)";
         }
         choices.dspSizes = DspLayout{*sizes[0], *sizes[1], *sizes[2]};
         return std::nullopt;
       }},
      {"--profile", true,
       [&](const std::string& v) -> OptionError {
         auto profile = LoadProfile(v);
         // Passed on unchanged, as LoadProfile's error already names the file.
         if (!profile) return profile.error();
         choices.profile = *profile;
         return std::nullopt;
       }},
      {"--firmware-id", true, hex(choices.firmwareId, "--firmware-id")},
      {"--hardware-id", true, hex(choices.hardwareId, "--hardware-id")},
      {"--product-register", true, hex(choices.productRegister, "--product-register")},
      {"--silent-from", true, count(options.faults.silentFrom, "--silent-from")},
      {"--garbage", true,
       [&](const std::string& v) -> OptionError {
         auto kinds = ParseKinds(v);
         if (!kinds) return kinds.error();
         // Assigned, not added: kinds combine within one comma list, but a later list replaces an
         // earlier one.
         options.faults.garbage.kinds = *kinds;
         return std::nullopt;
       }},
      {"--garbage-style", true,
       [&](const std::string& v) -> OptionError {
         static const std::map<std::string, GarbageStyle> kStyles = {
             {"value", GarbageStyle::WrongValue}, {"digits", GarbageStyle::BadDigits}, {"noise", GarbageStyle::Noise}};
         const auto found = kStyles.find(v);
         if (found == kStyles.end()) return "bad --garbage-style \"" + v + "\" (value, digits or noise)";
         options.faults.garbage.style = found->second;
         return std::nullopt;
       }},
      {"--garbage-from", true, count(options.faults.garbage.fromCommand, "--garbage-from")},
      {"--garbage-count", true, count(options.faults.garbage.count, "--garbage-count")},
      {"--corrupt-row", true,
       [&](const std::string& v) -> OptionError {
         auto corruption = ParseCorruption(v);
         if (!corruption) return corruption.error();
         // Appended, so each --corrupt-row adds a row to those before it.
         options.faults.corruptRows.push_back(*corruption);
         return std::nullopt;
       }},
      {"--unplug-after", true, count(options.faults.unplugAfter, "--unplug-after")},
      {"--reply-delay", true,
       [&](const std::string& v) -> OptionError {
         const auto ms = ParseDecimal64(v);
         // The limit is one hour in milliseconds. Zero is allowed here, unlike in the count
         // options, and means no added delay.
         if (!ms || *ms > 3'600'000) return "bad --reply-delay \"" + v + "\" (milliseconds)";
         options.timing.replyDelay = std::chrono::milliseconds(*ms);
         return std::nullopt;
       }},
      {"--link", true,
       [&](const std::string& v) -> OptionError {
         // An empty path is how PtyHost is told to make no link, so it can't stand for a requested
         // one.
         if (v.empty()) return std::string("--link needs a path");
         options.linkPath = v;
         return std::nullopt;
       }},
      {"--transcript", true,
       [&](const std::string& v) -> OptionError {
         if (v.empty()) return std::string("--transcript needs a path");
         options.transcriptPath = v;
         return std::nullopt;
       }},
      Flag("--start-in-bootloader", [&] { choices.startInBootloader = true; }),
      Flag("--ignore-restart", [&] { options.faults.ignoreRestart = true; }),
      Flag("--silent", [&] { options.faults.silentFrom = 1; }),
      Flag("--pace", [&] { options.timing.pace = true; }),
      Flag("--replug-at-restart", [&] { options.replugAtRestart = true; }),
  };

  // Must run before MakeDevice, as the setters fill choices only during this call.
  if (auto applied = ApplyCommandOptions(args, table); !applied) return unexpected(applied.error());

  // Conflicts between options, such as --product-reply without --identify dsp, show up here, after
  // each value has passed its own check.
  auto device = MakeDevice(choices);
  if (!device) return unexpected(device.error());
  options.device = *device;
  return options;
}

}  // namespace sim
