#include "cli/run_outcome.hpp"

namespace programmer {

namespace {

OutcomeReason ReasonOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::Package: return OutcomeReason::Package;
    case Refusal::Product: return OutcomeReason::Product;
    case Refusal::NotAnUpdate: return OutcomeReason::NotAnUpdate;
    case Refusal::BootloaderMode: return OutcomeReason::BootloaderMode;
    case Refusal::Offline: return OutcomeReason::Offline;
    case Refusal::None: break;
  }
  return OutcomeReason::None;
}

}  // namespace

RunOutcome DescribeOutcome(const RunFacts& facts) {
  RunOutcome outcome;
  outcome.status = facts.status;
  outcome.package = facts.report.package;
  outcome.target = facts.report.target;
  if (facts.status == 0 && !facts.fault) return outcome;  // the finish command took it out of its bootloader

  const bool writing = facts.report.stage == RunStage::Writing;
  // An amplifier that answered as its bootloader is in it, whatever came after.
  outcome.mayBeInBootloader = writing || facts.report.refusal == Refusal::BootloaderMode;
  outcome.message = facts.failure;
  if (facts.fault) {
    outcome.kind = OutcomeKind::Fault;
    return outcome;
  }

  if (!facts.connected) {
    outcome.kind = OutcomeKind::Refused;
    // A port that did not open may well be the amplifier's, held by another program.
    if (!facts.openFailures.empty()) {
      outcome.reason = OutcomeReason::PortFailed;
      outcome.portError = facts.openFailures.front();
    } else {
      outcome.reason = OutcomeReason::NoAmplifier;
    }
    return outcome;
  }
  // A refusal that a lost link caused is a lost link.
  if (facts.linkLost) {
    outcome.kind = OutcomeKind::Lost;
    return outcome;
  }
  if (writing) {
    outcome.kind = OutcomeKind::Failed;
    return outcome;
  }
  outcome.kind = OutcomeKind::Refused;
  outcome.reason = ReasonOf(facts.report.refusal);
  return outcome;
}

}  // namespace programmer
