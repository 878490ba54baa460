/*
 * Stores the clock reading before raising the run count; an index outside the table loses its
 * sample, but the run still counts.
 */
#include "bench/support/BenchActions.h"

#include "bench/support/BenchSupport.h"
#include "engine/EventRecords.h"

namespace bench {

int TimestampAction::execute(_TOutgoingActionParams& params) {
  if (samples_ != nullptr && params.localVars != nullptr) {
    const auto index = static_cast<size_t>((*params.localVars)[0]);
    if (index < samples_->size()) (*samples_)[index] = NowNs();
  }
  runs_.fetch_add(1, std::memory_order_release);
  return 1;
}

}  // namespace bench
