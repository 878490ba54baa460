// The exception of MIDI device errors: thrown by the device back ends when a
// device cannot be opened, started, closed or used. It carries only its
// message text; callers that catch `Exception` catch it too.
#pragma once

#include "base/Exception.h"

class EMidiError : public Exception {
 public:
  using Exception::Exception;
};
