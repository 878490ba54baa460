// QVHighLevel: the concrete application object, the one the Java interface
// drives. On top of TQVMaster (app/TQVMaster.h) it owns the event feed to the
// interface (TMYEventQueue, engine/MYEventQueue.h), keeps the initialisation
// status that the interface reads, and turns the object's messages into
// records of the feed: errors (and everything ErrorDlg is given) into error
// records, messages into log lines while the engine's general log is on
// (details only in verbose mode). It asks no questions: Confirm answers no.
// It also owns the facade (app/QVFacade.h), the natives' one way into the
// model and into this event feed.
//
// Ownership: the event queue, the signing settings and the facade are
// members, built after the engine; the queue is closed first. See TQVMaster
// for the rest.
//
// Threads: as TQVMaster. ShowMessage, ErrorDlg and OnErrorMessage may run on
// any thread; they only append to the feed and the log. The facade has its
// own rules (app/QVFacade.h).
//
// Errors: Init reports failure as false with status 6; a standard-library
// exception during Init leaves it as an Exception with the same text.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/QVFacade.h"
#include "app/QVSigningSettings.h"
#include "app/TQVMaster.h"
#include "engine/MYEventQueue.h"

class QVHighLevel : public TQVMaster {
 public:
  // The status Init leaves on success, and on failure or before it.
  static constexpr int32_t kInitSucceeded = 0;
  static constexpr int32_t kInitFailed = 6;

  // The TQVMaster part, then the event queue (the global error handler from
  // here on); the virtual ports' name prefixes become empty.
  QVHighLevel();
  // Closes the event queue before the TQVMaster part goes.
  ~QVHighLevel() override;

  // ---- Application object
  // Makes the event queue the engine's log listener, the global error
  // handler again and a MIDI device-control listener; action display texts
  // become friendly descriptions. A second call answers from the status.
  bool Init() override;
  int32_t GetInitStatus() const { return initStatus_.load(); }
  // Each then switches on the alias manager's upkeep of device aliases,
  // also with the close switch.
  void Start() override;
  void Start(bool resumeMidi) override;
  // Closes the event queue first.
  void Close() override;
  // Also reads "FriendlyDescriptions" of "Current" (default on) and the
  // signing settings (app/QVSigningSettings.h).
  void LoadSettingsFromIni(const TIniFile& ini) override;

  void ShowMessage(const std::string& text, TImportance importance) override;
  // An error record with the sender's type.
  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override;
  int Confirm(const std::string& text) override;
  // Shows nothing: the interface has no place for notes.
  void FYI(const std::string& text) override;
  // An error record (type 0): the interface shows no dialogue, but polls
  // the records.
  void ErrorDlg(const std::string& text) override;

  TMYEventQueue& GetEventQueue() { return eventQueue_; }
  QVFacade& Facade() { return facade_; }

 private:
  TMYEventQueue eventQueue_;
  std::atomic<int32_t> initStatus_{kInitFailed};
  TQVSigningSettings signing_;
  QVFacade facade_{*this, signing_, eventQueue_};
};
