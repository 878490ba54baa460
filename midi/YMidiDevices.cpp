#include "midi/YMidiDevices.h"

#include <string>
#include <utility>

#include "base/UString.h"
#include "midi/EYMIDIError.h"
#include "midi/MidiMessage.h"
#include "midi/YMidiLib.h"
#include "midi/YMidiPorts.h"
#include "primitives/OuterEdge.h"

using namespace ymidilib;

namespace {

const std::string kErrorOpeningOutText =
    UString::ResourceString("Error opening virtual MIDI OUT device '%s':");
const std::string kErrorOpeningInText =
    UString::ResourceString("Error opening virtual MIDI IN device '%s':");
const std::string kCannotOpenPortText =
    UString::ResourceString("Cannot open virtual MIDI port '%s'.");
const std::string kCannotStartText =
    UString::ResourceString("Cannot start virtual MIDI IN if port not opened.");
// Texts of the installable port driver of other systems; built for the
// language file, never shown here.
[[maybe_unused]] const std::string kErrorOpeningPortText =
    UString::ResourceString("Error opening port: ");
[[maybe_unused]] const std::string kProblemInstallingText =
    UString::ResourceString("Problem installing the virtual port bus driver:\r\n%s");
[[maybe_unused]] const std::string kDriverNotInstalledText = UString::ResourceString(
    "Virtual MIDI bus driver not installed.\r\nPlease run the installation program again to add "
    "virtual MIDI ports.");

constexpr const char* kGettingOutputInfoContext = "getting info for virtual output port.";
constexpr const char* kGettingInputInfoContext = "getting info about virtual input port";
constexpr const char* kReaderErrorPrefix = "Error in virtual MIDI input: ";

// Reads the record of the descriptor's port into *info: the port at the
// descriptor's index when it carries the descriptor's port ID (its
// interface id), else the port with that ID wherever it is now, so that a
// port list that changed since the descriptor was made never opens another
// port. A descriptor without an ID takes the port at its index. The
// library's code; kYMIDIPortDoesNotExist when no port has the ID.
int32_t readPortInfo(const MidiDeviceDescriptor& descriptor, YMIDI_PORT_INFO** info) {
  const std::string& id = descriptor.GetInterfaceId();
  YMIDI_PORT_INFO* record = nullptr;
  const int32_t read = YMIDI_GetPortInfo(descriptor.GetIndex(), &record);
  if (id.empty() || (read == kYMIDINoError && StringFrom(record->ID) == id)) {
    if (read == kYMIDINoError) *info = record;
    return read;
  }
  if (read == kYMIDINoError) YMIDI_DestroyInfo(record);
  const int32_t count = YMIDI_GetPortCount();
  for (int32_t i = 0; i < count; ++i) {
    if (YMIDI_GetPortInfo(i, &record) != kYMIDINoError) continue;
    if (StringFrom(record->ID) == id) {
      *info = record;
      return kYMIDINoError;
    }
    YMIDI_DestroyInfo(record);
  }
  return kYMIDIPortDoesNotExist;
}

}  // namespace

// ---- TVMidiInput

TVMidiInput::TVMidiInput(const MidiDeviceDescriptor& descriptor) : TMidiInputBase(descriptor) {}

TVMidiInput::~TVMidiInput() {
  Close();
  FreeThread();
  FreePortInfo();
}

void TVMidiInput::OpenImpl() {
  FreePortInfo();
  YMIDI_PORT_INFO* info = nullptr;
  const int32_t read = readPortInfo(*GetDescriptor(), &info);
  if (read != kYMIDINoError)
    throw EYMIDIError(static_cast<uint32_t>(read), kGettingInputInfoContext);
  portInfo_ = info;
  if (!YMIDI_IsInfoValid(true, info)) {
    const std::string id = StringFrom(info->ID);
    FreePortInfo();
    throw EMidiError(UString::FormatS1(kCannotOpenPortText, id));
  }
  uint32_t handle = 0;
  const int32_t connected = YMIDI_Connect(info, kYMIDIConnectInput, &handle);
  if (connected != kYMIDINoError) {
    FreePortInfo();
    throw EYMIDIError(static_cast<uint32_t>(connected),
                      UString::FormatS1(kErrorOpeningInText, GetName()));
  }
  // The reader takes the handle from the device: set it first.
  SetHandle(handle);
  EnsureFreshThread();
}

void TVMidiInput::CloseImpl(uint32_t handle) {
  Stop();
  TVMidiInputThread* thread = DetachThread();
  // Wakes the reader when it waits alone on the port.
  YMIDI_Disconnect(handle, kYMIDIConnectInput);
  if (thread != nullptr) thread->Release();
  FreePortInfo();
}

void TVMidiInput::Start() {
  if (!IsOpen() || portInfo_.load() == nullptr) throw EMidiError(kCannotStartText);
  started_.store(true);
}

void TVMidiInput::Stop() { started_.store(false); }

uint64_t TVMidiInput::GetDroppedPacketCount() {
  uint64_t packets = 0;
  YMIDI_GetDroppedData(GetHandle(), &packets, nullptr);
  return packets;
}

uint64_t TVMidiInput::GetDroppedByteCount() {
  uint64_t bytes = 0;
  YMIDI_GetDroppedData(GetHandle(), nullptr, &bytes);
  return bytes;
}

void TVMidiInput::DispatchMidiMessage(const YMIDI_MESSAGE& message) {
  if (message.type == kYMIDIShortMessage) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(message.shortMessage & 0xFF),
                              static_cast<uint8_t>((message.shortMessage >> 8) & 0xFF),
                              static_cast<uint8_t>((message.shortMessage >> 16) & 0xFF)};
    SplitAndDispatchMidiMessage(0, bytes, ShortMidiMessageLength(bytes[0]));
  } else if (message.type == kYMIDILongMessage && message.buffer != nullptr) {
    // The library cut the message where a new one starts; the input's
    // stream takes out real-time bytes and completes what a cut left open.
    SplitAndDispatchMidiMessage(0, message.buffer, message.length);
  }
}

void TVMidiInput::EnsureFreshThread() {
  YMutexLock hold(threadMutex_);
  if (thread_ == nullptr) thread_ = new TVMidiInputThread(this);
}

TVMidiInputThread* TVMidiInput::DetachThread() {
  TVMidiInputThread* thread = nullptr;
  {
    YMutexLock hold(threadMutex_);
    thread = std::exchange(thread_, nullptr);
  }
  if (thread != nullptr) {
    thread->Terminate();
    thread->DetachInput();
  }
  return thread;
}

void TVMidiInput::FreeThread() {
  if (TVMidiInputThread* thread = DetachThread()) thread->Release();
}

void TVMidiInput::FreePortInfo() {
  if (YMIDI_PORT_INFO* info = portInfo_.exchange(nullptr)) YMIDI_DestroyInfo(info);
}

// ---- TVMidiInputThread

TVMidiInputThread::TVMidiInputThread(TVMidiInput* input)
    : YThread(0, "YMIDI Input"), input_(input) {
  SetPriority(YThreadPrioHighest);
  Start();
}

TVMidiInputThread::~TVMidiInputThread() { Kill(); }

int TVMidiInputThread::Kill() {
  if (deletesItself_.load()) return 1;
  Terminate();
  return waitFor();
}

void TVMidiInputThread::Execute() {
  while (!isTerminated()) {
    uint32_t handle = 0;
    {
      ScopedYLock hold(deliveryMutex_);
      if (input_ != nullptr) handle = input_->GetHandle();
    }
    if (handle == 0) {
      Terminate();
      break;
    }
    YMIDI_MESSAGE message{0, 0, 0, buffer_.data(), 0, kBufferSize};
    const int32_t result = YMIDI_Receive(handle, &message);
    if (isTerminated()) break;
    if (result != kYMIDINoError) {
      // The receive waits for data, so an error is lasting (the port was
      // removed or its readers disconnected): retrying would only spin.
      ReportEnd(result);
      break;
    }
    Deliver(message);
  }
  ScopedYLock hold(deliveryMutex_);
  loopLeft_ = true;
}

void TVMidiInputThread::ReportEnd(int32_t result) {
  ScopedYLock hold(deliveryMutex_);
  if (!isTerminated()) Report(YMIDI_GetErrorString(result).c_str());
}

void TVMidiInputThread::Deliver(const YMIDI_MESSAGE& message) {
  ScopedYLock hold(deliveryMutex_);
  TVMidiInput* input = input_;
  if (input == nullptr || !input->IsStarted()) return;
  std::string failure;
  if (!runAtOuterEdge([&] { input->DispatchMidiMessage(message); },
                      [&](const char* text) { failure = text; })) {
    Report(failure.c_str());
  }
}

void TVMidiInputThread::Report(const char* text) {
  // A close from inside the delivery has detached the input.
  TVMidiInput* input = input_;
  if (input == nullptr) return;
  // Nothing may leave the thread; a failing report is lost.
  runAtOuterEdge([&] { input->FireMidiErrorEvent(std::string(kReaderErrorPrefix) + text); },
                 [](const char*) {});
}

void TVMidiInputThread::DetachInput() {
  ScopedYLock hold(deliveryMutex_);
  input_ = nullptr;
}

void TVMidiInputThread::Release() {
  if (isCurrentThread()) {
    // Closed from inside a delivery: the loop ends when the delivery returns.
    deletesItself_.store(true);
    SetFreeOnTerminate(1);
    return;
  }
  waitFor();
  {
    ScopedYLock hold(deliveryMutex_);
    if (!loopLeft_ && isActive()) {
      // Still waiting in receive behind another reader of the port; it
      // leaves the loop once woken and then deletes itself.
      deletesItself_.store(true);
      SetFreeOnTerminate(1);
      return;
    }
  }
  while (waitFor() == 0) {
  }
  delete this;
}

// ---- TVMidiOutput

TVMidiOutput::TVMidiOutput(const MidiDeviceDescriptor& descriptor) : TMidiOutputBase(descriptor) {}

TVMidiOutput::~TVMidiOutput() { Close(); }

void TVMidiOutput::OpenImpl() {
  YMIDI_PORT_INFO* record = nullptr;
  const int32_t read = readPortInfo(*GetDescriptor(), &record);
  if (read != kYMIDINoError) {
    throw EYMIDIError(static_cast<uint32_t>(read), kGettingOutputInfoContext);
  }
  const ref_PYMIDI_PORT_INFO info(record);
  // A port that is no output of this program leaves the device closed.
  if (!YMIDI_IsInfoValid(false, record)) return;
  uint32_t handle = 0;
  const int32_t connected = YMIDI_Connect(record, kYMIDIConnectOutput, &handle);
  if (connected != kYMIDINoError) {
    throw EYMIDIError(static_cast<uint32_t>(connected),
                      UString::FormatS1(kErrorOpeningOutText, GetName()));
  }
  SetHandle(handle);
}

void TVMidiOutput::CloseImpl(uint32_t handle) { YMIDI_Disconnect(handle, kYMIDIConnectOutput); }

int TVMidiOutput::SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) {
  const uint32_t packed = static_cast<uint32_t>(byte1) | static_cast<uint32_t>(byte2 & 0x7F) << 8 |
                          static_cast<uint32_t>(byte3 & 0x7F) << 16;
  return SendShort(packed);
}

int TVMidiOutput::SendShort(uint32_t packed) {
  return YMIDI_SendShort(GetHandle(), packed) == kYMIDINoError ? 1 : 0;
}

int TVMidiOutput::SendLong(const uint8_t* data, int length) {
  return YMIDI_SendLong(GetHandle(), data, length) == kYMIDINoError ? 1 : 0;
}

int TVMidiOutput::SendLongWait(const uint8_t* data, int length,
                               TMidiOutWaitCallback* /*callback*/) {
  return SendLong(data, length);
}
