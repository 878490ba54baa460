// The execute-file action: an outgoing action that opens a file, folder or
// program with the desktop's document opener (type 10, properties 2,
// required outgoing context 3, so it always runs on the dispatcher thread;
// registered under "ExF1"). The file name and a parameter text may hold
// variable sections (engine/FormatVariables.h) expanded from the event.
// Only a name that begins with "/" is absolute; any other is taken from the
// folder of the project's file (which the project keeps absolute), or from
// the working directory while the project was never saved. The parameters
// are expanded and logged but not passed on.
//
// TTransFileOutActionBase is the base of outgoing actions that name a file.
//
// Stored form: "ExF1", the file name and the parameters as length-prefixed
// fields, e.g. "ExF10006/x.txt0000".
//
// Opening: the expanded, absolute name goes to the opener as one argument,
// never through a shell (base/FileUtils.h StartExecuteFile), and the action
// does not wait for the opener to end: the dispatcher goes on with the next
// action at once. The variables come from MIDI, so what they add to the name
// may not hold a "/", make a ".." folder or bring control characters (the
// stored name may hold all three); such a name is refused as a variable
// problem.
//
// Threads: edited under the project lock for writing; execute runs on the
// dispatcher thread without the project lock.
//
// Errors: importFromString throws Exception "corrupt action", or "Wrong
// string format" for a broken field. execute throws nothing: variable
// problems, an empty expanded name (which would open the project's folder),
// a relative name while the working directory cannot be read and an opener
// that cannot be started give 0 and are logged.
#pragma once

#include <string>

#include "engine/TransAction.h"

inline constexpr char ExecuteFileMagic[] = "ExF1";

class TTransFileOutActionBase : public TTransAction {
 public:
  explicit TTransFileOutActionBase(const std::string& fileName);
  TTransFileOutActionBase(int incoming, const std::string& fileName);

  const std::string& GetFilename() const { return fileName_; }
  void SetFilename(const std::string& fileName) { fileName_ = fileName; }

  // The action's type code.
  virtual std::string GetMagic() const = 0;

  // ---- TTransAction
  // From any file action: its file name.
  void assignImpl(const TTransAction& other) override;
  // The code and the file name's field.
  std::string exportToStringImpl() const override;
  // Reads the code and the file name; returns the characters consumed.
  int importFromStringImpl(const std::string& text) override;
  void init() override {}
  TExecuteContext getOutgoingContext() const override { return ExecuteContextDispatcher; }
  int getProperties() const override { return TransActionOutgoingProperty; }

 private:
  std::string fileName_;
};

class TTransExecuteFileAction : public TTransFileOutActionBase {
 public:
  TTransExecuteFileAction();
  TTransExecuteFileAction(const std::string& fileName, const std::string& parameters);
  // The flag is always 0 for this class.
  static TTransAction* CreateProc(int incoming);

  const std::string& GetParams() const { return parameters_; }
  void SetParams(const std::string& parameters);

  // ---- TTransAction
  // From any file action its file name; from an execute-file action also
  // its parameters.
  void assignImpl(const TTransAction& other) override;
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  int importFromStringImpl(const std::string& text) override;
  // The name part of the file name, followed by a blank and the parameters
  // in "Start/show %s" when there are any; "[no file set]" for no name.
  std::string getDisplayTextImpl() const override;
  // 1 when the opener started, else 0.
  int execute(_TOutgoingActionParams& params) override;
  TTransType getActionType() const override { return ttExecute; }
  std::string GetMagic() const override { return ExecuteFileMagic; }

 private:
  std::string parameters_;
};

// Whether the application is active or minimized changes nothing of what
// execute-file actions do: both do nothing.
void SetApplicationActiveExec(int active);
void SetApplicationMinimizedExec(int minimized);
