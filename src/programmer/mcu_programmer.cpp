// One firmware update: load and check the package, check the target, enter
// the bootloader, clear the setup pages, write and verify every row, protect
// the image's sectors and finish.

#include "programmer/mcu_programmer.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/format.hpp"
#include "core/log.hpp"
#include "link/target_mode.hpp"
#include "package/firmware_package.hpp"
#include "product/product_id.hpp"
#include "programmer/bootloader.hpp"
#include "programmer/bootloader_commands.hpp"
#include "programmer/run_services.hpp"
#include "programmer/target_config.hpp"
#include "target/identify.hpp"

namespace programmer {

namespace {

using namespace TargetConfig;

constexpr std::chrono::milliseconds kClearPause{100};
constexpr std::chrono::milliseconds kClearsSettlePause{200};
// A row is written once and re-written at most this many times.
constexpr int kMaxPageRetrys = 3;
// Rows whose index is a multiple of this show progress dots.
constexpr int kDotRowInterval = 8;
constexpr const char* kGiveUpMessage = "Verification fail: Page re-write tried three times. Giving up!";

std::uint32_t littleEndianWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::string_view withoutLineEnds(std::string_view reply) {
  while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.remove_suffix(1);
  return reply;
}

// Checks that the target runs its application firmware and is the product
// the package is made for.
Result<void> checkTarget(const McuProgrammer& prog, const McuFirmwarePackage& package) {
  const ProgrammerConnection& conn = prog.Connection;
  const auto refuse = [&](Refusal why, std::string message) {
    Report(prog.services, [&](RunReporter& r) { r.Refused(why); });
    return Fail(std::move(message));
  };
  LogInfo("Get Target Mode");
  const Result<TargetMode> mode = GetTargetMode(conn);
  if (!mode || *mode == TargetMode::Offline) return refuse(Refusal::Offline, "Error getting target Mode");
  if (*mode == TargetMode::Bootloader) {
    return refuse(Refusal::BootloaderMode, "System in bootloader mode. Please PowerCycle the product and try again!");
  }

  // A failed identification leaves the product undefined; the product check decides.
  const Result<Identity> identity = Identify(conn);
  const ProductId productId = identity ? identity->productId : ProductId::UndefinedProductId;
  const FirmwareVersion firmwareVersion = identity ? identity->firmwareVersion : FirmwareVersion{};
  const ProductId packageProduct = ToProductId(package.ProductId);

  Report(prog.services, [&](RunReporter& r) {
    r.TargetIdentified({productId, firmwareVersion, identity && identity->firmwareKnown});
  });
  LogInfof("Connected To:  ProductID: %s, Version: %s", String(productId).c_str(), firmwareVersion.c_str());
  LogInfof("Firmware Pack: ProductID: %s, Version: %s", String(packageProduct).c_str(), package.Version.c_str());

  LogInfo("Is Hardware Supported by Firmware Pack");
  if (!package.IsProductIdSupported(productId)) {
    return refuse(Refusal::Product, Format("Firmware '%s' is not supported on Hardware '%s'.",
                                           String(packageProduct).c_str(), String(productId).c_str()));
  }
  LogInfo("Is Firmware an update?");
  if (!package.IsFirmwareUpdate(firmwareVersion)) return refuse(Refusal::NotAnUpdate, "Firmware Version is not an update");
  return {};
}

// Clears the bootloader's EEPROM page and the three control-register pages.
// The sends are not examined: a dead link shows up in the row loop.
void clearSetupPages(const McuProgrammer& prog) {
  (void)prog.Connection.WriteSerial(PageClearCommand(BOOTLOADER_EEPROM_ADR).view());
  Pause(prog.services, kClearPause);
  LogDebug("Clearing Setup Registers...");
  for (std::uint32_t k = 0; k < 3; ++k) {
    (void)prog.Connection.WriteSerial(PageClearCommand(MCU_CONROL_REGS_ADR + MCU_CONTROL_REGS_SIZE * k).view());
    Pause(prog.services, kClearPause);
  }
  Pause(prog.services, kClearsSettlePause);
  LogDebug("Registers Cleared!");
}

// Writes the 16 words of the block at offset; returns the failed sends.
int writeBlock(const ProgrammerConnection& conn, std::span<const std::uint8_t> data, std::uint32_t offset) {
  int errorCount = 0;
  for (std::uint32_t iw = 0; iw < WORDS_PER_BLOCK; ++iw) {
    const std::uint32_t bytePtr = offset + iw * WORD_SIZE;
    if (!conn.WriteSerial(WordWriteCommand(APP_BASE_ADDRESS + bytePtr, littleEndianWord(data, bytePtr)).view())) {
      ++errorCount;
    }
  }
  return errorCount;
}

// Reads the 16 words of the block at offset back; returns the failed reads
// and mismatches. A read that times out fails the block at once: the target
// is not answering, and waiting out every remaining read gains nothing.
int verifyBlock(const ProgrammerConnection& conn, std::span<const std::uint8_t> validation, std::uint32_t offset) {
  int errorCount = 0;
  for (std::uint32_t iw = 0; iw < WORDS_PER_BLOCK; ++iw) {
    const std::uint32_t bytePtr = offset + iw * WORD_SIZE;
    // Not examined: a failed send shows up as a failed or wrong reply.
    (void)conn.WriteSerial(WordReadCommand(APP_BASE_ADDRESS + bytePtr).view());
    const CommandText expectedReply = WordReply(littleEndianWord(validation, bytePtr));
    const Result<std::string> read = conn.ReadSerialTo('\n');
    if (!read) {
      ++errorCount;
      if (read.error().kind == ErrorKind::Timeout) break;
      continue;
    }
    const std::string_view reply = withoutLineEnds(*read);
    if (reply != expectedReply.view()) {
      LogDebugf("Read: %.*s  Expected: %s", static_cast<int>(reply.size()), reply.data(),
                std::string(expectedReply.view()).c_str());
      ++errorCount;
    }
  }
  return errorCount;
}

// Clears, writes and verifies every row; a row that fails is started again
// from its page-clear, and its fourth failed attempt ends the run.
Result<void> programRows(const McuProgrammer& prog, const McuFirmwarePackage& package, int rowsToProgram) {
  const ProgrammerConnection& conn = prog.Connection;
  int row = 0;
  int pageRetrys = 0;
  while (row < rowsToProgram) {
    const std::uint32_t rowOffset = static_cast<std::uint32_t>(row) * ROW_SIZE;
    (void)conn.WriteSerial(PageClearCommand(APP_BASE_ADDRESS + rowOffset).view());

    bool rowPassed = true;
    for (std::uint32_t ip = 0; ip < BLOCKS_PER_ROW; ++ip) {
      const std::uint32_t blockOffset = rowOffset + ip * BLOCK_SIZE;
      int errorCount = writeBlock(conn, package.Data, blockOffset);
      errorCount += verifyBlock(conn, package.ValidationData, blockOffset);
      if (row % kDotRowInterval == 0) ShowProgress(prog.services, ".");
      if (errorCount != 0) {
        LogDebug("Verification fail...");
        rowPassed = false;
        break;
      }
    }

    if (rowPassed) {
      pageRetrys = 0;
      ++row;
      if (prog.services.rowsDone) prog.services.rowsDone(row, rowsToProgram);
    } else if (pageRetrys < kMaxPageRetrys) {
      LogDebug("Will retry");
      ++pageRetrys;
    } else {
      LogErrorf("Problem occoured in row %d of %d rows to program", row, rowsToProgram);
      LogErrorf("FATAL: %s", kGiveUpMessage);
      return Fail(kGiveUpMessage);
    }
  }
  return {};
}

}  // namespace

Result<void> CheckImageFits(const McuFirmwarePackage& package) {
  if (package.Data.size() <= MAX_APP_PROGRAM_SIZE) return {};
  return Fail(Format("Programming file exceeds maximum size of %u.", MAX_APP_PROGRAM_SIZE));
}

Result<void> Program(McuProgrammer prog, bool force) {
  LogInfo("Read Mcu Firmware Package");
  const Result<McuFirmwarePackage> loaded = ReadMcuFirmwarePackage(prog.Filename);
  if (!loaded) {
    Report(prog.services, [](RunReporter& r) { r.Refused(Refusal::Package); });
    // A file that is not a gzip file at all ends the program; the front end writes its line.
    if (loaded.error().kind == ErrorKind::Fatal) return Fail(loaded.error());
    LogError("FATAL: Error reading Firmware Package: ", loaded.error());
    return Fail(loaded.error());
  }
  const McuFirmwarePackage& package = *loaded;

  if (Result<void> fits = CheckImageFits(package); !fits) {
    LogErrorf("FATAL: %s", fits.error().message.c_str());
    Report(prog.services, [](RunReporter& r) { r.Refused(Refusal::Package); });
    return fits;
  }
  LogInfof("Size of loaded program: %d bytes", static_cast<int>(package.Data.size()));
  Report(prog.services, [&](RunReporter& r) {
    r.PackageRead({ToProductId(package.ProductId), package.ProductId, package.Version});
  });

  if (!force) {
    if (Result<void> checked = checkTarget(prog, package); !checked) return checked;
  }

  LogInfo("Enter Bootloader");
  if (Result<void> entered = EnterBootloader(prog); !entered) return entered;

  const int rowsToProgram = static_cast<int>(package.Data.size() / ROW_SIZE);
  LogDebugf("Rows to program: %d", rowsToProgram);
  LogDebug("Starting programming and verifying...");

  clearSetupPages(prog);
  if (Result<void> programmed = programRows(prog, package, rowsToProgram); !programmed) return programmed;

  // Nothing else confirms the last two commands, so a failed send fails the run.
  const std::uint32_t sectorProtectBytes = SectorProtectMask(static_cast<std::uint32_t>(package.Data.size()));
  if (Result<void> sent = prog.Connection.WriteSerial(SectorProtectCommand(sectorProtectBytes).view()); !sent) {
    return sent;
  }
  if (Result<void> sent = prog.Connection.WriteSerial(FinishCommand().view()); !sent) return sent;
  // A sent command may still wait in a queue of the system or the browser:
  // the run succeeds only once both have left for the device.
  if (Result<void> drained = prog.Connection.Drain(); !drained) return drained;

  LogDebug("Success");
  return {};
}

}  // namespace programmer
