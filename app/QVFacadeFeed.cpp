// The facade's event feed: the record types switched, the time stamps and
// the poll of the application object's queue.
#include <optional>
#include <utility>

#include "app/QVFacade.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"

void QVFacade::setLogTimeStamps(bool on) { events_.SetTimestampingEnabled(on); }

bool QVFacade::isEventTypeEnabled(int32_t type) const { return events_.IsEventTypeEnabled(type); }

bool QVFacade::setEventTypeEnabled(int32_t type, bool on) {
  return events_.SetEventTypeEnabled(type, on);
}

std::optional<TFacadeLogEvent> QVFacade::readLogEvent() {
  TGUIEventRecord record;
  if (!events_.GetEventBuffer().readMessage(record)) return std::nullopt;
  return TFacadeLogEvent{record.type,   record.value1, record.value2,
                         record.value3, record.value4, std::move(record.text)};
}

void QVFacade::removeReadLogEvent() { events_.GetEventBuffer().removeReadMessage(); }
