// An outgoing action for the benchmarks of the queued paths: it notes the
// NowNs time of each run in a sample table, at the index its call's local
// oo carries, and counts its runs. It is not registered with the action
// registry and has no stored form.
//
// Threads: execute runs on the dispatcher thread; the count and the
// samples are read by the benchmark thread once the count says they are
// there (release / acquire).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/TransAction.h"

namespace bench {

class TimestampAction : public TTransAction {
 public:
  // samples: one slot per index the calls carry (may be null: only counts).
  explicit TimestampAction(std::vector<uint64_t>* samples) : TTransAction(0), samples_(samples) {}

  int execute(_TOutgoingActionParams& params) override;
  TTransType getActionType() const override { return ttSpecial; }
  TExecuteContext getOutgoingContext() const override { return 0; }
  int getProperties() const override { return TransActionOutgoingProperty; }

  TTransAction* cloneImpl() const override { return new TimestampAction(samples_); }
  std::string exportToStringImpl() const override { return std::string(); }
  int importFromStringImpl(const std::string&) override { return 0; }
  std::string getDisplayTextImpl() const override { return "timestamp"; }
  void init() override {}

  uint64_t Runs() const { return runs_.load(std::memory_order_acquire); }

 private:
  std::vector<uint64_t>* samples_;
  std::atomic<uint64_t> runs_{0};
};

}  // namespace bench
