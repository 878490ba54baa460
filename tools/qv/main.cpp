// qv: a project run live from the shell. The application object is driven
// exactly as the Java interface drives it, through the same calls in the
// same order (nCreate, setCommandLineArgs, nInit, hasCloseParam,
// parseCommandLineArgs, readSettings, start, openProject, startProject,
// then saveSettings and delete at the end), each doing what its native
// does, on the real services: MIDI through JACK when a server answers, keys
// and the mouse on X11 when a display does. The event feed is printed while
// it runs (tools/qv/FeedPrinter.h).
//
// Usage: see printUsage. Exits 0 after SIGINT, SIGTERM or SIGHUP (or at
// once with -close or an install-type option), 1 when the engine does not
// start or the project cannot be loaded, 2 for a wrong command line. A
// signal while the settings and the project load ends qv at once, with
// nothing saved (tools/qv/LoadSignalWatch.h).
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/QVHighLevel.h"
#include "app/QVMasterInstance.h"
#include "base/TStringList.h"
#include "sys/midi/MidiService.h"
#include "tools/qv/AbsentDevices.h"
#include "tools/qv/FeedPrinter.h"
#include "tools/qv/LoadSignalWatch.h"
#include "tools/qv/QvArguments.h"
#include "tools/qv/QvOutput.h"
#include "tools/qv/Reach.h"

namespace {

// How often the feed is read while nothing else happens.
constexpr long kPollNanoseconds = 20'000'000;

void printUsage(std::FILE* to) {
  std::fputs(
      "usage: qv [--midi] [--quiet] [options] [project.yqvp]\n"
      "       qv --list [options]\n"
      "       qv --help | --version\n"
      "\n"
      "Runs the project live until Ctrl-C (SIGINT), SIGTERM or SIGHUP, then saves\n"
      "the settings and ends: MIDI goes through the JACK server when one answers,\n"
      "keystroke and mouse actions go to the X display that DISPLAY names. The\n"
      "engine's log and errors are printed as they come; errors also go to\n"
      "standard error when that leads elsewhere than standard output.\n"
      "\n"
      "  --midi    also print every MIDI message that comes in or goes out\n"
      "  --quiet   print errors only\n"
      "  --list    print the MIDI inputs and outputs, the virtual ports and whether\n"
      "            JACK and X11 answer, then end\n"
      "\n"
      "Options of the application (one dash or a slash, in any letter case):\n"
      "  -midiin NAME, -midiout NAME     open that MIDI input or output (as --list\n"
      "                                  writes it)\n"
      "  -ymidi N, -ymidiAtLeast N       make (at least) N virtual MIDI ports, 0 to 5\n"
      "  -settings FILE                  the settings file (by default ~/.Yelo/qv.yqvs)\n"
      "  -project FILE, -addproject FILE the project, instead of naming it last\n"
      "  -verbose, -silent, -nosilent, -debug, -nodebug, -timedebug\n"
      "  -close                          load the project but start nothing, write no\n"
      "                                  settings and end at once\n"
      "\n"
      "Exits 0 when ended by a signal, 1 when the engine does not start or the\n"
      "project cannot be loaded, 2 for a wrong command line.\n",
      to);
}

// The program's own path, which the application object is created from.
std::string programPath(const char* argv0) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(argv0) : path.string();
}

// The signals that end qv; blocked in every thread (the library's threads
// inherit the mask) and taken by the main loop.
sigset_t endingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&signals, signal);
  return signals;
}

// Ends qv at once for a signal that comes while it loads: nothing it has
// read so far is saved.
[[noreturn]] void endWhileLoading(const QvOutput& out, int signal) {
  out.Notice(std::string("ended by SIG") + sigabbrev_np(signal) +
             " while loading; nothing is saved");
  std::fflush(nullptr);
  _exit(0);
}

// Prints the feed until one of the signals comes.
void runUntilSignal(FeedPrinter& feed, const sigset_t& signals) {
  const timespec poll{0, kPollNanoseconds};
  for (;;) {
    feed.PrintWaiting();
    const int signal = sigtimedwait(&signals, nullptr, &poll);
    if (signal > 0) return;
    if (signal < 0 && errno != EAGAIN && errno != EINTR) return;
  }
}

// Create, command line and Init, as the interface starts; false when Init
// failed.
bool createAndInit(QVHighLevel& master, const char* argv0, const QvArguments& arguments,
                   FeedPrinter& feed, const QvOutput& out) {
  master.Create(programPath(argv0));  // nCreate
  TStringList list;
  for (const std::string& argument : arguments.applicationArguments) list.Add(argument);
  master.SetCommandlineArgs(list);   // setCommandLineArgs
  if (!master.Init()) return false;  // nInit
  if (!feed.Enable()) out.Notice("some records of the event feed cannot be switched on");
  return true;
}

// The names of the devices present (nGetDeviceList, names only).
std::vector<std::string> presentDevices(QVHighLevel& master, bool inputs) {
  TStringList names;
  master.Facade().getDeviceList(names, inputs, false, true);
  std::vector<std::string> present;
  for (int i = 0; i < names.GetCount(); ++i) {
    if (!names.GetString(i).empty()) present.push_back(names.GetString(i));
  }
  return present;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void printDevices(QVHighLevel& master, bool inputs) {
  std::printf("MIDI %s (write after %s):\n", inputs ? "inputs" : "outputs",
              inputs ? "-midiin" : "-midiout");
  const std::vector<std::string> present = presentDevices(master, inputs);
  for (const std::string& name : present) std::printf("  %s\n", shellQuoted(name).c_str());
  if (present.empty()) std::printf("  (none)\n");
}

int list(QVHighLevel& master, const char* argv0, const QvArguments& arguments,
         const QvOutput& out) {
  FeedPrinter feed(master, {.log = false,
                            .midiRecords = false,
                            .errorsToStandardError = out.ErrorsAlsoToStandardError()});
  if (!createAndInit(master, argv0, arguments, feed, out)) {
    feed.PrintWaiting();
    out.Error("the engine did not start");
    return 1;
  }
  // The options run (virtual ports made, devices opened), the settings are
  // neither read nor written.
  master.ParseCommandlineArgs();
  feed.PrintWaiting();
  const Reach reach = LookAtReach();
  for (const std::string& line : ReachLines(reach)) std::printf("%s\n", line.c_str());
  printDevices(master, true);
  printDevices(master, false);
  std::printf("Virtual ports (-ymidi N makes N; other programs connect to them):\n");
  const std::vector<sys::MIDIOwnPort> ports = sys::MIDIGetOwnPorts();
  for (const sys::MIDIOwnPort& port : ports) {
    std::printf("  %-40s other programs %s it\n", shellQuoted(port.systemName).c_str(),
                port.source ? "read from" : "send to");
  }
  if (ports.empty()) std::printf("  (none)\n");
  feed.PrintWaiting();
  return 0;
}

int run(QVHighLevel& master, const char* argv0, const QvArguments& arguments,
        const sigset_t& signals, const QvOutput& out) {
  FeedPrinter feed(master, {.log = !arguments.quiet,
                            .midiRecords = arguments.midiRecords,
                            .errorsToStandardError = out.ErrorsAlsoToStandardError()});
  if (!createAndInit(master, argv0, arguments, feed, out)) {
    feed.PrintWaiting();
    out.Error("the engine did not start");
    return 1;
  }
  // What the MIDI service's start found is told below, in qv's words (an
  // error stays the feed's).
  if (const sys::MIDIServiceStartReport start = sys::MIDIGetServiceStartReport(); !start.isError) {
    feed.LeaveOut(start.text);
  }
  const bool close = master.HasCloseParam();          // hasCloseParam
  const int install = master.ParseCommandlineArgs();  // parseCommandLineArgs
  std::optional<LoadSignalWatch> loading(std::in_place, signals,
                                         [&out](int signal) { endWhileLoading(out, signal); });
  master.LoadSettings();  // readSettings
  master.Start();         // start
  feed.PrintWaiting();
  for (const std::string& text : MissingReachNotices(LookAtReach())) out.Notice(text);
  // Without -close, the start read the device list.
  if (!close) {
    for (const std::string& text : AbsentDeviceNotices(
             arguments.devices, presentDevices(master, true), presentDevices(master, false))) {
      out.Notice(text);
    }
  }

  // openProject(file, false): the project file given, else the one the
  // command line or the program's place names, then startProject.
  if (!arguments.projectFile.empty()) master.SetProjectFile(arguments.projectFile);
  const bool named = !master.GetProjectFile().empty();
  const bool loaded = master.LoadProject(false, false, false);
  if (loaded) master.StartProject(false, false);
  loading.reset();
  feed.PrintWaiting();
  int status = 0;
  if (named && !loaded) {
    out.Error("cannot load the project " + master.GetProjectFile());
    status = 1;
  } else if (!close && install == 0) {
    if (!named) out.Notice("no project: nothing is translated");
    out.Notice("running" + (loaded ? " " + master.GetProjectFile() : std::string()) +
               "; Ctrl-C ends it");
    runUntilSignal(feed, signals);
  }
  master.SaveSettings();  // saveSettings
  feed.PrintWaiting();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const char* argv0 = argc > 0 ? argv[0] : "qv";
  QvArguments arguments;
  try {
    arguments = ParseQvArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const QvUsageError& e) {
    QvOutput(false).Error(e.what());
    printUsage(stderr);
    return 2;
  }
  const QvOutput out(arguments.quiet);
  switch (arguments.action) {
    case QvArguments::Action::kHelp: printUsage(stdout); return 0;
    case QvArguments::Action::kVersion: std::printf("qv %s\n", QV_VERSION); return 0;
    case QvArguments::Action::kRun:
    case QvArguments::Action::kList: break;
  }

  // Before any thread starts, so that only the main loop takes them.
  const sigset_t signals = endingSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  int status = 1;
  try {
    QVHighLevel& master = *getQVHighLevel();  // nCreate: the object made on first use
    status = arguments.action == QvArguments::Action::kList
                 ? list(master, argv0, arguments, out)
                 : run(master, argv0, arguments, signals, out);
  } catch (const std::exception& e) {
    out.Error(std::string("failed: ") + e.what());
    status = 1;
  }
  try {
    FreeQVMaster();  // delete
  } catch (const std::exception& e) {
    out.Error(std::string("failed while ending: ") + e.what());
    status = 1;
  }
  return status;
}
