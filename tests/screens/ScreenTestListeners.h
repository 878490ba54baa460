// Listeners of the screen model for its tests: each records what it hears
// as one line of text, in order, into a shared journal, so that a test can
// check both the notices and their order across lists.
#pragma once

#include <string>
#include <vector>

#include "screens/Screen.h"
#include "screens/ScreenControl.h"
#include "screens/ScreenManager.h"

using Journal = std::vector<std::string>;

// A line gives the listener's name, the kind of notice, the parameter's number and the new value,
// but not the control, so listeners on several controls need different names to be told apart. The
// journal is held by reference and has to outlive the listener.
class JournalControlListener : public ScreenControlListener {
 public:
  JournalControlListener(Journal& journal, std::string name) : journal_(journal), name_(name) {}
  void OnDoubleValueChange(ScreenControl*, SCParam parameter, double value) override {
    // std::to_string writes a double with six decimals, so 0.5 is recorded as 0.500000.
    note("double " + std::to_string(parameter) + "=" + std::to_string(value));
  }
  void OnIntValueChange(ScreenControl*, SCParam parameter, int value) override {
    note("int " + std::to_string(parameter) + "=" + std::to_string(value));
  }
  void OnStringValueChange(ScreenControl*, SCParam parameter, const std::string& value) override {
    note("string " + std::to_string(parameter) + "=" + value);
  }
  void OnAllValuesChange(ScreenControl*) override { note("all"); }
  void OnControlDestroyed(ScreenControl* control) override {
    // The control still has to answer here; its ID is stored as text, so the line stays usable
    // once the control is gone.
    note("destroyed " + std::to_string(control->getID()));
  }

 private:
  void note(const std::string& text) { journal_.push_back(name_ + ": " + text); }
  Journal& journal_;
  std::string name_;
};

// No line tells which control it was; value and value2 are told apart by that word alone.
class JournalGlobalListener : public GlobalScreenControlListener {
 public:
  JournalGlobalListener(Journal& journal, std::string name) : journal_(journal), name_(name) {}
  void OnControlValueChange(ScreenControl*, int value) override {
    note("value " + std::to_string(value));
  }
  void OnControlValue2Change(ScreenControl*, int value) override {
    note("value2 " + std::to_string(value));
  }
  void OnControlChange(ScreenControl*) override { note("change"); }

 private:
  void note(const std::string& text) { journal_.push_back(name_ + ": " + text); }
  Journal& journal_;
  std::string name_;
};

class JournalScreenListener : public ScreenListener {
 public:
  JournalScreenListener(Journal& journal, std::string name) : journal_(journal), name_(name) {}
  // The name is read while the notice arrives, so after a rename the line shows the new one.
  void OnScreenChange(Screen* screen) override { note("screen " + screen->getName()); }
  void OnScreenNameChange(Screen* screen) override { note("name " + screen->getName()); }

 private:
  void note(const std::string& text) { journal_.push_back(name_ + ": " + text); }
  Journal& journal_;
  std::string name_;
};

// Serves two lists: one object can be added to the manager's listeners and to its window
// listeners, and the lines of both fall into one journal in the order heard.
class JournalManagerListener : public ScreenManagerListener, public ScreenWindowListener {
 public:
  JournalManagerListener(Journal& journal, std::string name) : journal_(journal), name_(name) {}
  void OnBeginUpdate(ScreenManager*) override { note("begin"); }
  void OnEndUpdate(ScreenManager*) override { note("end"); }
  void OnShowScreenOnWindow(Screen* screen, const std::string& window) override {
    note("show " + screen->getName() + " on " + window);
  }
  void OnHideScreenWindow(const std::string& window) override { note("hide " + window); }

 private:
  void note(const std::string& text) { journal_.push_back(name_ + ": " + text); }
  Journal& journal_;
  std::string name_;
};
