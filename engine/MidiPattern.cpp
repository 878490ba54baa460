/*
 * Parses a text of hexadecimal pairs and variables into a byte table, then matches incoming MIDI
 * against it or fills it with values for sending. Setup stores the bytes and variable indexes,
 * derives the output map and walks the bytes with StreamPlace to find layoutFrom_, up to which the
 * pattern alone settles what each position is; matching and filling walk the stream again only
 * from there. Match turns away hopeless messages without the lock, and matchLocked then joins the
 * parts of a longer pattern in buffer_, with count_ and open_ recording how far it has got.
 * capture expects a complete match, such as the bytes Match copies out.
 */
#include "engine/MidiPattern.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/Exception.h"
#include "base/RealTimeSection.h"
#include "base/UString.h"
#include "engine/VariableNames.h"
#include "midi/MidiMessage.h"

namespace {

const std::string kInvalidMidiMessage = UString::ResourceString("invalid MIDI message");
const std::string kNotAValidVariable = UString::ResourceString("\"%s\" is not a valid variable.");
constexpr const char* kTooManyVariables = "Too many variables !";

// A message that abandons a partial match it does not continue: a short
// message led by a byte below F0. System messages (realtime bytes, parts of
// a system-exclusive message that start with F0 or above) do not.
bool abandonsPartialMatch(const uint8_t* message, int32_t length) {
  return length >= 1 && length <= 3 && message[0] < 0xF0;
}

constexpr uint8_t kFirstStatus = 0x80;
constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kFirstRealTime = 0xF8;
constexpr int32_t kLastDataValue = 0x7F;
constexpr int32_t kLastStatusValue = 0xFF;

// A message that leaves a system-exclusive message open behind it: its start
// (F0) or a later part (led by a data byte), without the closing F7.
bool leavesMessageOpen(const uint8_t* message, int32_t length) {
  // Reads the first and last byte, so length must be at least 1. F0 7E leaves the message open, F0
  // 7E F7 does not, and neither does 90 40 7F, whose first byte is an ordinary status.
  const bool startOrPart = message[0] < kFirstStatus || message[0] == kSysExStart;
  return startOrPart && message[length - 1] != kSysExEnd;
}

// The value limited to a data byte; the first value limited is reported.
uint8_t dataByte(int32_t varIndex, int32_t value, TMidiFillReport& report) {
  // Only the first value out of range enters the report, but later ones are limited too: 200
  // becomes 127 and -5 becomes 0.
  if (value >= 0 && value <= kLastDataValue) return static_cast<uint8_t>(value);
  if (report.limited.varIndex < 0) report.limited = {varIndex, value};
  return value < 0 ? 0 : static_cast<uint8_t>(kLastDataValue);
}

}  // namespace

void TMidiPattern::StreamPlace::step(uint8_t byte) {
  // Real-time bytes may fall inside another message, so they leave the place and the running
  // status untouched.
  if (byte >= kFirstRealTime) return;
  if (byte >= kFirstStatus) {
    const int length = ShortMidiMessageLength(byte);
    missing_ = length > 1 ? length - 1 : 0;
    inDataRun_ = byte == kSysExStart;
    // A status from F0 to F7 cancels running status, so a data byte after it cannot start a
    // repeated message.
    runningStatus_ = byte < kSysExStart ? byte : 0;
    return;
  }
  if (missing_ > 0) {
    --missing_;
  } else if (!inDataRun_ && runningStatus_ != 0) {
    // This data byte is itself the first of the repeated message, hence minus 2: after 90 40 7F a
    // further 41 leaves 3 - 2 = 1 byte due, while after C0 05 a further 06 is already whole and
    // leaves 0.
    missing_ = ShortMidiMessageLength(runningStatus_) - 2;
  } else {
    inDataRun_ = true;
  }
}

// The vectors keep their contents; the zero counts are what make the pattern read as empty.
void TMidiPattern::clear() {
  byteCount_ = 0;
  layoutFrom_ = 0;
  layoutStart_ = StreamPlace();
  outMapCount_ = 0;
  std::fill(std::begin(headMask_), std::end(headMask_), 0);
  std::fill(std::begin(headBytes_), std::end(headBytes_), 0);
}

void TMidiPattern::Setup(const std::string& text) {
  clear();
  if (text.size() % 2 != 0) throw Exception(kInvalidMidiMessage);
  const size_t pairs = std::min(text.size() / 2, static_cast<size_t>(MaxMidiPatternBytes));
  varIndex_.assign(pairs, -1);
  bytes_.assign(pairs, 0);
  for (size_t i = 0; i < pairs; ++i) {
    // The variable lookup takes a 1-based character position, so pair 0 is at 1 and pair 1 at 3.
    // It runs before the hexadecimal reading, so a pair that could be both is a variable.
    const int position1 = static_cast<int>(2 * i) + 1;
    const int variable = getVariableIndexStr(text, position1);
    if (variable >= 0) {
      varIndex_[i] = variable;
      continue;
    }
    const int high = HexToInt(text[2 * i]);
    const int low = HexToInt(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      throw Exception(UString::FormatS1(kNotAValidVariable, text.substr(2 * i, 2)));
    }
    bytes_[i] = static_cast<uint8_t>(high * 16 + low);
  }
  CreateOutMapping();
  // Set only after everything that can throw for a bad pair or too many variables, so a failed
  // Setup leaves the count at the 0 from clear.
  byteCount_ = static_cast<int32_t>(pairs);
  layoutFrom_ = byteCount_;
  StreamPlace place;
  for (int32_t i = 0; i < byteCount_; ++i) {
    const bool variable = varIndex_[static_cast<size_t>(i)] >= 0;
    // The walk stops at the first variable that begins a message, because its value decides the
    // places after it. In 90, variable, 7F the variable is a data byte, so layoutFrom_ stays 3;
    // with a variable in front it is 0.
    if (variable && !place.dataDue()) {
      layoutFrom_ = i;
      layoutStart_ = place;
      break;
    }
    // A variable passed here stands at a data position, and every data byte moves the place alike,
    // so 0 can stand for it.
    place.step(variable ? 0 : bytes_[static_cast<size_t>(i)]);
  }
  for (int32_t i = 0; i < kHeadLength && i < byteCount_; ++i) {
    if (varIndex_[static_cast<size_t>(i)] < 0) {
      headMask_[i] = 0xFF;
      headBytes_[i] = bytes_[static_cast<size_t>(i)];
    } else if (i <= layoutFrom_) {
      // Only the top bit is compared: it must be clear at a data position and set at layoutFrom_.
      // Variables beyond that keep mask 0 and are left to fitsLayout.
      headMask_[i] = kFirstStatus;
      headBytes_[i] = i == layoutFrom_ ? kFirstStatus : 0;
    }
  }
}

void TMidiPattern::CreateOutMapping() {
  outMapCount_ = 0;
  outMap_.clear();
  for (size_t i = 0; i < varIndex_.size(); ++i) {
    if (varIndex_[i] < 0) continue;
    if (outMap_.size() == static_cast<size_t>(MaxMidiPatternVariables)) {
      clear();
      outMap_.clear();
      throw Exception(kTooManyVariables);
    }
    // Entries are added in rising position order, which fill relies on to step through them beside
    // the bytes.
    outMap_.push_back({varIndex_[i], static_cast<int32_t>(i)});
  }
  outMap_.shrink_to_fit();
  outMapCount_ = static_cast<int32_t>(outMap_.size());
}

void TMidiPattern::FreeVarIndex() {
  clear();
  // Swapping with an empty vector releases the storage, which clearing the vector would not do.
  std::vector<int32_t>().swap(varIndex_);
}

bool TMidiPattern::canStartWithLong(const uint8_t* message, int32_t length) const {
  for (int32_t i = 0; i < length; ++i) {
    if (!accepts(i, message[i])) return false;
  }
  return true;
}

bool TMidiPattern::fitsLayout(const uint8_t* gathered, int32_t gatheredCount,
                              const uint8_t* message, int32_t length) const {
  const int32_t end = gatheredCount + length;
  // accepts has already settled every position up to and including layoutFrom_, so a shorter
  // stretch needs no walk. Beyond it the caller must have checked that the bytes stay within the
  // pattern.
  if (end <= layoutFrom_ + 1) return true;
  StreamPlace place = layoutStart_;
  for (int32_t i = layoutFrom_; i < end; ++i) {
    const uint8_t byte = i < gatheredCount ? gathered[i] : message[i - gatheredCount];
    // With three variables, 90 40 7F fits. C0 05 06 does not: C0 takes one data byte, so the third
    // variable must begin a message.
    if (varIndex_[static_cast<size_t>(i)] >= 0 &&
        !(place.dataDue() ? byte < kFirstStatus : beginsMessage(byte))) {
      return false;
    }
    place.step(byte);
  }
  return true;
}

bool TMidiPattern::fitsStatusAt(int32_t position, uint8_t status) const {
  const bool sysEx = status == kSysExStart;
  // Status 90 needs two data bytes, so a pattern that ends after one leaves missing at 1 and
  // fails. For F0 the body has no set length, and the scan runs to the first status byte below F8,
  // which must be F7.
  int32_t missing = sysEx ? 0 : ShortMidiMessageLength(status) - 1;
  for (int32_t i = position + 1; i < byteCount_; ++i) {
    const bool variable = varIndex_[static_cast<size_t>(i)] >= 0;
    const uint8_t byte = bytes_[static_cast<size_t>(i)];
    if (!variable && byte >= kFirstRealTime) {
      // Only a system-exclusive body may hold one.
      if (missing > 0) return false;
      continue;
    }
    const bool data = variable || byte < kFirstStatus;
    if (sysEx) {
      if (!data) return byte == kSysExEnd;
    } else if (missing > 0) {
      if (!data) return false;
      --missing;
    } else {
      // A variable here begins a message of its own; a data byte would
      // stand without a status byte, and an F7 would end no
      // system-exclusive message.
      return variable || (!data && byte != kSysExEnd);
    }
  }
  return !sysEx && missing == 0;
}

void TMidiPattern::fill(uint8_t* out, const TLocalVars* locals, const TGlobalVars* globals,
                        TMidiFillReport* report) const {
  if (byteCount_ > 0) std::memcpy(out, bytes_.data(), static_cast<size_t>(byteCount_));
  TMidiFillReport unreported;
  TMidiFillReport& found = report != nullptr ? *report : unreported;
  int32_t next = 0;
  // Variables before layoutFrom_ are data bytes whatever their values, so they are filled without
  // following the stream.
  for (; next < outMapCount_ && outMap_[static_cast<size_t>(next)].position < layoutFrom_; ++next) {
    const TMidiOutMapEntry& entry = outMap_[static_cast<size_t>(next)];
    out[entry.position] =
        dataByte(entry.varIndex, GetVariable(entry.varIndex, locals, globals), found);
  }
  if (next == outMapCount_) return;
  // From the first variable where a message begins, the values decide where
  // the next one begins.
  StreamPlace place = layoutStart_;
  for (int32_t position = layoutFrom_; position < byteCount_; ++position) {
    const TMidiOutMapEntry* entry =
        next < outMapCount_ ? &outMap_[static_cast<size_t>(next)] : nullptr;
    if (entry != nullptr && entry->position == position) {
      ++next;
      const int32_t value = GetVariable(entry->varIndex, locals, globals);
      if (place.dataDue()) {
        out[position] = dataByte(entry->varIndex, value, found);
      } else {
        out[position] = static_cast<uint8_t>(value & 0xFF);
        // Only the first misfit is recorded. The range test uses the whole value, since 400 has
        // the low byte 90 and would otherwise pass as a status.
        if (found.notStatus.varIndex < 0) {
          const bool status =
              value >= kFirstStatus && value <= kLastStatusValue && beginsMessage(out[position]);
          if (!status || !fitsStatusAt(position, out[position])) {
            found.notStatus = {entry->varIndex, value};
            found.unfit = status;
          }
        }
      }
    }
    // Steps by the byte just written, so a value put in as a status decides whether the next
    // variable is a data byte.
    place.step(out[position]);
  }
}

void TMidiPattern::capture(const uint8_t* message, TLocalVars* locals, TGlobalVars* globals) const {
  // Runs in position order, so when a variable occurs twice the later byte is stored last.
  for (int32_t i = 0; i < outMapCount_; ++i) {
    const TMidiOutMapEntry& entry = outMap_[static_cast<size_t>(i)];
    SetVariable(entry.varIndex, message[entry.position], locals, globals);
  }
}

int32_t TMidiPartialMatch::Match(const TMidiPattern& pattern, const uint8_t* message,
                                 int32_t length, uint8_t* matched) {
  if (message == nullptr || length <= 0) return 0;
  if (Rejects(pattern, message, length)) return 0;
  if (!takeLock()) return 0;
  const int32_t result = matchLocked(pattern, message, length, matched);
  lock_.unlock();
  return result;
}

bool TMidiPartialMatch::takeLock() {
  if (YRealTimeSection::OnThisThread()) return lock_.try_lock();
  lock_.lock();
  return true;
}

int32_t TMidiPartialMatch::matchLocked(const TMidiPattern& pattern, const uint8_t* message,
                                       int32_t length, uint8_t* matched) {
  const int32_t total = pattern.getByteCount();
  // Relaxed order is enough because count_ changes only under the lock held here. It is read
  // afresh since another thread may have changed it after Rejects looked.
  int32_t gathered = count_.load(std::memory_order_relaxed);
  if (gathered > 0 && open_) {
    if (message[0] >= kFirstRealTime) return 0;
    if (message[0] >= kFirstStatus && message[0] != kSysExEnd) {
      count_.store(0, std::memory_order_release);
      open_ = false;
      // From here the message is treated as a first part. After F0 43 gathered, 90 40 7F drops
      // those two bytes and is checked from position 0.
      gathered = 0;
      if (!pattern.canStartWith(message, length)) return 0;
    }
  }
  // A later part of a system-exclusive message continues only an open one;
  // its end alone would stand as an F7 outside system exclusive.
  if (gathered > 0 && !open_ && (message[0] < kFirstStatus || message[0] == kSysExEnd))
    return noMatchLocked(gathered, message, length);
  // Must come before the loop, which would otherwise index past the end of the pattern.
  if (gathered + length > total) return noMatchLocked(gathered, message, length);
  for (int32_t i = 0; i < length; ++i) {
    if (!pattern.accepts(gathered + i, message[i])) return noMatchLocked(gathered, message, length);
  }
  if (!pattern.fitsLayout(buffer_.data(), gathered, message, length))
    return noMatchLocked(gathered, message, length);
  // A message that is the whole pattern goes straight to the caller without touching buffer_;
  // count_ is already 0 and open_ false.
  if (gathered == 0 && length == total) {
    std::memcpy(matched, message, static_cast<size_t>(length));
    return total;
  }
  // Room for the whole pattern; Resize made it unless the pattern grew
  // since.
  if (buffer_.size() < static_cast<size_t>(total)) buffer_.resize(static_cast<size_t>(total));
  std::memcpy(buffer_.data() + gathered, message, static_cast<size_t>(length));
  if (gathered + length < total) {
    open_ = leavesMessageOpen(message, length);
    // A count above 0 makes Rejects answer false, so the next message reaches the lock. For a
    // pattern B0 63 01 B0 62 08 the first three bytes store 3, and the second three reach 6 and
    // complete it.
    count_.store(gathered + length, std::memory_order_release);
    return 0;
  }
  open_ = false;
  count_.store(0, std::memory_order_release);
  // Copied while the lock is still held, before another thread can gather new bytes into buffer_.
  std::memcpy(matched, buffer_.data(), static_cast<size_t>(total));
  return total;
}

int32_t TMidiPartialMatch::noMatchLocked(int32_t gathered, const uint8_t* message, int32_t length) {
  if (gathered > 0 && abandonsPartialMatch(message, length)) {
    // The old bytes stay in buffer_ but no longer count, and Rejects can again turn messages away
    // without the lock.
    count_.store(0, std::memory_order_release);
    open_ = false;
  }
  return 0;
}

void TMidiPartialMatch::Reset() {
  YMutexLock guard(lock_);
  count_.store(0, std::memory_order_release);
  open_ = false;
}

void TMidiPartialMatch::Resize(int32_t byteCount) {
  YMutexLock guard(lock_);
  count_.store(0, std::memory_order_release);
  open_ = false;
  // A negative count gives an empty buffer. The shrink request that follows lets a shorter pattern
  // give memory back.
  buffer_.assign(static_cast<size_t>(byteCount > 0 ? byteCount : 0), 0);
  buffer_.shrink_to_fit();
}

int32_t TMidiPartialMatch::getPartialCount() const {
  // Read without the lock, so the figure may be out of date once a matching thread moves on.
  return count_.load(std::memory_order_acquire);
}
