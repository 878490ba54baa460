// Test log listener that records the texts and types of the incoming and
// outgoing log lines, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/LogListener.h"
#include "engine/TransType.h"

class RecordingLog : public TLogListener {
 public:
  void OnLogMsg(const std::string&) override {}
  void OnLogInAction(const std::string& text, TTransType type, TPresetHandler*, int, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    in.push_back(text);
    inTypes.push_back(type);
  }
  void OnLogOutAction(const std::string& text, TTransType type, TPresetHandler*, int,
                      int) override {
    std::lock_guard<std::mutex> lock(mutex);
    out.push_back(text);
    outTypes.push_back(type);
  }
  void OnLogRule(const std::string&, TPresetHandler*, int, int, int) override {}

  std::mutex mutex;
  std::vector<std::string> in;
  std::vector<TTransType> inTypes;
  std::vector<std::string> out;
  std::vector<TTransType> outTypes;
};
