// Recorders of the two error paths, safe to call from any thread:
// RecordingErrorHandler is a global error handler (engine/ErrorMessage.h)
// that keeps every report; RecordingDeviceErrors is a MIDI device's error
// listener (midi/MidiDeviceListeners.h) that keeps every device and text.
// Accessors return copies taken under the recorder's lock.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/ErrorMessage.h"
#include "midi/MidiDeviceListeners.h"

class RecordingErrorHandler : public ErrorMessageCallback {
 public:
  struct Report {
    void* sender;
    ErrorMessageType type;
    std::string text;
  };

  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({sender, type, text});
  }
  std::vector<Report> reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  std::vector<std::string> texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const Report& report : reports_) texts.push_back(report.text);
    return texts;
  }
  std::vector<void*> senders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<void*> senders;
    for (const Report& report : reports_) senders.push_back(report.sender);
    return senders;
  }
  std::vector<ErrorMessageType> types() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ErrorMessageType> types;
    for (const Report& report : reports_) types.push_back(report.type);
    return types;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

class RecordingDeviceErrors : public TMidiDeviceErrorListener {
 public:
  using Error = std::pair<TMidiDeviceBase*, std::string>;

  void OnMidiDeviceError(TMidiDeviceBase* device, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.emplace_back(device, text);
  }
  std::vector<Error> errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Error> errors_;
};
