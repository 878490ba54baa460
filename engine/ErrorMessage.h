// Error reporting of the engine. Errors inside the engine are never thrown to
// the walk's caller: they go to an ErrorMessageCallback, either one handed to
// the operation (loading a project, importing actions) or the process-wide
// global error handler. Handlers can be chained: a cascaded handler adds
// context to a message and passes it on to its parent.
//
// Ownership: no handler owns its parent; the global handler pointer owns
// nothing. Whoever installs a global handler removes it (null) before the
// handler dies.
//
// Threads: OnErrorMessage runs on the thread that reports, with whatever
// locks that thread holds (the project lock while loading, none for queued
// work). The global handler pointer is one atomic word: it is set during
// start-up and shutdown, and ErrorMessage may run on any thread meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "base/UString.h"

// A code passed with every message; 0 unless the sender says otherwise.
using ErrorMessageType = int32_t;

class ErrorMessageCallback {
 public:
  virtual ~ErrorMessageCallback() = default;
  // sender: the object that reports (a translator, a control), or null.
  virtual void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) = 0;
};

// Passes every message on, unchanged, to its parent; without a parent the
// message is dropped.
class TCascadedErrorMessageHandler : public ErrorMessageCallback {
 public:
  explicit TCascadedErrorMessageHandler(ErrorMessageCallback* parent) : parent_(parent) {}

  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override;

  // Formats the text (printf style, at most 3,999 bytes) and passes it to the
  // parent with the same sender and type; without a parent it does nothing.
  void ErrorFmt(void* sender, ErrorMessageType type, const char* format, ...)
      QV_PRINTF_FORMAT(4, 5);

  ErrorMessageCallback* getParent() const { return parent_; }

 private:
  ErrorMessageCallback* parent_;
};

// Used by the project reader: prefixes every message with the preset and
// translator being read, which the reader keeps current.
class TLoadingTransListErrorHandler : public TCascadedErrorMessageHandler {
 public:
  explicit TLoadingTransListErrorHandler(ErrorMessageCallback* parent)
      : TCascadedErrorMessageHandler(parent) {}

  void SetPresetName(const std::string& name) { presetName_ = name; }
  void SetTranslatorName(const std::string& name) { translatorName_ = name; }

  // "Error while loading preset '<preset>', Translator '<translator>':\r\n    <text>"
  // (localisable) to the parent.
  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override;

 private:
  std::string presetName_;
  std::string translatorName_;
};

// The process-wide handler, null at start. Not owned.
void SetGlobalErrorHandler(ErrorMessageCallback* handler);
ErrorMessageCallback* GetGlobalErrorHandler();

// Reports the text to the global handler (null sender, type 0); dropped when
// none is set.
void ErrorMessage(const std::string& text);
