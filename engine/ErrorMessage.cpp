/*
 * Passes error texts up a chain of handlers, or to one process-wide handler held in an atomic
 * pointer. The loading handler adds its names through ErrorFmt, which hands the finished text
 * straight to the parent.
 */
#include "engine/ErrorMessage.h"

#include <atomic>
#include <cstdarg>

namespace {

const std::string kLoadingErrorFormat =
    UString::ResourceString("Error while loading preset '%s', Translator '%s':\r\n    %s");

std::atomic<ErrorMessageCallback*> globalErrorHandler{nullptr};

}  // namespace

void TCascadedErrorMessageHandler::OnErrorMessage(void* sender, ErrorMessageType type,
                                                  const std::string& text) {
  if (parent_ != nullptr) parent_->OnErrorMessage(sender, type, text);
}

void TCascadedErrorMessageHandler::ErrorFmt(void* sender, ErrorMessageType type, const char* format,
                                            ...) {
  // Leaves before any formatting, since nobody would receive the text.
  if (parent_ == nullptr) return;
  va_list args;
  va_start(args, format);
  const std::string text = UString::FormatV(format, args);
  va_end(args);
  parent_->OnErrorMessage(sender, type, text);
}

void TLoadingTransListErrorHandler::OnErrorMessage(void* sender, ErrorMessageType type,
                                                   const std::string& text) {
  // The message is an argument, not part of the format, so percent signs in it stay literal.
  ErrorFmt(sender, type, kLoadingErrorFormat.c_str(), presetName_.c_str(), translatorName_.c_str(),
           text.c_str());
}

void SetGlobalErrorHandler(ErrorMessageCallback* handler) {
  globalErrorHandler.store(handler, std::memory_order_release);
}

ErrorMessageCallback* GetGlobalErrorHandler() {
  return globalErrorHandler.load(std::memory_order_acquire);
}

void ErrorMessage(const std::string& text) {
  // Loaded once, so a handler removed between the test and the call cannot make this pointer null.
  ErrorMessageCallback* handler = GetGlobalErrorHandler();
  if (handler != nullptr) handler->OnErrorMessage(nullptr, 0, text);
}
