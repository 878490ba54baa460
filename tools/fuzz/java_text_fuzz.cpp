// Fuzz driver: texts that come from Java into the library. The natives of
// the Java bridge (jni/) run as the interface calls them, on a stand-in of
// the JVM's side of the Java Native Interface: Java strings are UTF-16 units,
// which reach the natives as the JVM's modified UTF-8 (GetStringUTFChars)
// and become the engine's texts; what the natives hand back (NewStringUTF,
// ThrowNew) is read as the JVM reads it. The texts go into the project's
// author fields, a preset's and a translator's names, the file name and
// parameters of an execute-file action, a MIDI text to describe, the rules
// parser, number and variable parsers and clipboard lines, and through a
// saved and loaded project.
//
// Input: UTF-16 units, two bytes each (low byte first), every unit (lone
// surrogates and zero included) a character of a Java string; the unit
// FFFF separates the strings.
//
// Must hold: every text a native hands to Java is modified UTF-8 as the JVM
// reads it; no JNI call but the few allowed is made while a Java exception
// is pending, and every string's bytes are released before its native
// returns. The author fields, the preset's name, the translator's name and
// its action's file name and parameters come back as the same Java
// strings, also from the project saved and loaded again; a translator
// without a name is refused with a Java exception.
#include <jni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzApp.h"
#include "FuzzSupport.h"
#include "com_yelo_qv_jni_PresetJNI.h"
#include "com_yelo_qv_jni_QVHighLevel.h"
#include "com_yelo_qv_jni_RulesJNI.h"
#include "com_yelo_qv_jni_TTransExecuteFileAction.h"
#include "com_yelo_qv_jni_TranslatorJNI.h"
#include "com_yelo_qv_jni_VarOrNumber.h"

namespace {

// ---- The JVM's side

struct JavaObject {
  enum class Kind { kString, kArray, kClass, kThrowable } kind;
  std::u16string units;               // a string
  std::vector<JavaObject*> elements;  // an array
  std::string name;                   // a class, or a throwable's class
  std::string message;                // a throwable's text
};

// The modified UTF-8 the JVM makes of a string.
std::string modifiedUtf8Of(const std::u16string& units) {
  std::string bytes;
  for (const char16_t unit : units) {
    if (unit >= 0x01 && unit <= 0x7F) {
      bytes += static_cast<char>(unit);
    } else if (unit <= 0x7FF) {
      bytes += static_cast<char>(0xC0 | (unit >> 6));
      bytes += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      bytes += static_cast<char>(0xE0 | (unit >> 12));
      bytes += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return bytes;
}

// The string the JVM reads from modified UTF-8; a failed check otherwise.
std::u16string unitsOf(const char* text) {
  const std::string bytes(text);
  auto continuation = [&](size_t at) {
    return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
  };
  auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
  std::u16string units;
  for (size_t i = 0; i < bytes.size();) {
    char16_t unit = 0;
    if (byte(i) < 0x80) {
      unit = byte(i);
      i += 1;
    } else if ((byte(i) & 0xE0) == 0xC0 && continuation(i + 1)) {
      unit = static_cast<char16_t>(((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F));
      if (unit < 0x80 && unit != 0) fuzz::Fail("a text to Java is modified UTF-8", bytes, "");
      i += 2;
    } else if ((byte(i) & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
      unit = static_cast<char16_t>(((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) |
                                   (byte(i + 2) & 0x3F));
      if (unit < 0x800) fuzz::Fail("a text to Java is modified UTF-8", bytes, "");
      i += 3;
    } else {
      fuzz::Fail("a text to Java is modified UTF-8", bytes, "");
    }
    units += unit;
  }
  return units;
}

std::string bytesOf(const std::u16string& units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The objects of one input, the pending exception, and the strings whose
// bytes a native holds; one, for the driver's one thread.
class JavaWorld {
 public:
  static JavaWorld& Instance() {
    static JavaWorld& world = *new JavaWorld();
    return world;
  }

 private:
  JavaWorld() {
    table_.ExceptionCheck = [](JNIEnv* env) -> jboolean {
      return Of(env).pending_ != nullptr ? JNI_TRUE : JNI_FALSE;
    };
    table_.ExceptionOccurred = [](JNIEnv* env) -> jthrowable {
      return reinterpret_cast<jthrowable>(Of(env).pending_);
    };
    table_.ExceptionClear = [](JNIEnv* env) { Of(env).pending_ = nullptr; };
    table_.Throw = [](JNIEnv* env, jthrowable thrown) -> jint {
      JavaWorld& world = Of(env);
      world.Call("Throw");
      world.pending_ = reinterpret_cast<JavaObject*>(thrown);
      return 0;
    };
    table_.ThrowNew = [](JNIEnv* env, jclass cls, const char* text) -> jint {
      JavaWorld& world = Of(env);
      world.Call("ThrowNew");
      JavaObject* thrown = world.Make(JavaObject::Kind::kThrowable);
      thrown->name = reinterpret_cast<JavaObject*>(cls)->name;
      thrown->message = text;
      unitsOf(text);
      world.pending_ = thrown;
      return 0;
    };
    table_.FindClass = [](JNIEnv* env, const char* name) -> jclass {
      JavaWorld& world = Of(env);
      world.Call("FindClass");
      JavaObject* cls = world.Make(JavaObject::Kind::kClass);
      cls->name = name;
      return reinterpret_cast<jclass>(cls);
    };
    table_.IsInstanceOf = [](JNIEnv* env, jobject object, jclass cls) -> jboolean {
      Of(env).Call("IsInstanceOf");
      const JavaObject* thrown = reinterpret_cast<JavaObject*>(object);
      return thrown != nullptr && thrown->name == reinterpret_cast<JavaObject*>(cls)->name
                 ? JNI_TRUE
                 : JNI_FALSE;
    };
    table_.DeleteLocalRef = [](JNIEnv*, jobject) {};
    table_.GetStringUTFChars = [](JNIEnv* env, jstring text, jboolean* isCopy) -> const char* {
      JavaWorld& world = Of(env);
      world.Call("GetStringUTFChars");
      if (isCopy != nullptr) *isCopy = JNI_TRUE;
      auto bytes =
          std::make_unique<std::string>(modifiedUtf8Of(reinterpret_cast<JavaObject*>(text)->units));
      const char* given = bytes->c_str();
      world.held_[given] = std::move(bytes);
      return given;
    };
    table_.ReleaseStringUTFChars = [](JNIEnv* env, jstring, const char* bytes) {
      if (Of(env).held_.erase(bytes) != 1) fuzz::Fail("only bytes given out are released");
    };
    table_.NewStringUTF = [](JNIEnv* env, const char* text) -> jstring {
      JavaWorld& world = Of(env);
      world.Call("NewStringUTF");
      return reinterpret_cast<jstring>(world.String(unitsOf(text)));
    };
    table_.NewObjectArray = [](JNIEnv* env, jsize length, jclass, jobject initial) -> jobjectArray {
      JavaWorld& world = Of(env);
      world.Call("NewObjectArray");
      JavaObject* array = world.Make(JavaObject::Kind::kArray);
      array->elements.assign(static_cast<size_t>(length), reinterpret_cast<JavaObject*>(initial));
      return reinterpret_cast<jobjectArray>(array);
    };
    table_.SetObjectArrayElement = [](JNIEnv* env, jobjectArray array, jsize index,
                                      jobject element) {
      Of(env).Call("SetObjectArrayElement");
      reinterpret_cast<JavaObject*>(array)->elements.at(static_cast<size_t>(index)) =
          reinterpret_cast<JavaObject*>(element);
    };
    table_.GetObjectArrayElement = [](JNIEnv* env, jobjectArray array, jsize index) -> jobject {
      Of(env).Call("GetObjectArrayElement");
      return reinterpret_cast<jobject>(
          reinterpret_cast<JavaObject*>(array)->elements.at(static_cast<size_t>(index)));
    };
    table_.GetArrayLength = [](JNIEnv* env, jarray array) -> jsize {
      Of(env).Call("GetArrayLength");
      return static_cast<jsize>(reinterpret_cast<JavaObject*>(array)->elements.size());
    };
    env_.functions = &table_;
  }

 public:
  JNIEnv* Env() { return &env_; }

  JavaObject* String(const std::u16string& units) {
    JavaObject* made = Make(JavaObject::Kind::kString);
    made->units = units;
    return made;
  }
  jstring Java(const std::u16string& units) { return reinterpret_cast<jstring>(String(units)); }
  jobjectArray Array(const std::vector<std::u16string>& strings) {
    JavaObject* array = Make(JavaObject::Kind::kArray);
    for (const std::u16string& units : strings) array->elements.push_back(String(units));
    return reinterpret_cast<jobjectArray>(array);
  }

  // After a native: its bytes released; the exception it left, taken.
  const JavaObject* Returned(const char* native) {
    if (!held_.empty()) fuzz::Fail("a native releases the bytes of its strings", native, "");
    return std::exchange(pending_, nullptr);
  }
  void Forget() {
    pending_ = nullptr;
    objects_.clear();
  }

 private:
  // The world whose environment it is: there is one.
  static JavaWorld& Of(JNIEnv* env) {
    if (env != &Instance().env_) fuzz::Fail("a native uses the environment it was given");
    return Instance();
  }
  // A call the JNI rules forbid while an exception is pending.
  void Call(const char* name) const {
    if (pending_ != nullptr) fuzz::Fail("no JNI call while an exception is pending", name, "");
  }
  JavaObject* Make(JavaObject::Kind kind) {
    objects_.push_back(std::make_unique<JavaObject>());
    objects_.back()->kind = kind;
    return objects_.back().get();
  }

  JNINativeInterface_ table_{};
  JNIEnv env_{};
  std::vector<std::unique_ptr<JavaObject>> objects_;
  JavaObject* pending_ = nullptr;
  // The bytes of strings that a native holds.
  std::map<const char*, std::unique_ptr<std::string>> held_;
};

// ---- The natives as the interface calls them

std::u16string unitsOfResult(jstring text) {
  return text != nullptr ? reinterpret_cast<JavaObject*>(text)->units : std::u16string();
}

void checkSame(const std::u16string& got, const std::u16string& wanted, const char* what) {
  fuzz::CheckEqual(bytesOf(got), bytesOf(wanted), what);
}

using AuthorSetter = void (*)(JNIEnv*, jclass, jstring);
using AuthorGetter = jstring (*)(JNIEnv*, jclass);
struct AuthorField {
  AuthorSetter set;
  AuthorGetter get;
};
const AuthorField kAuthorFields[] = {
    {Java_com_yelo_qv_jni_QVHighLevel_setAuthorName,
     Java_com_yelo_qv_jni_QVHighLevel_getAuthorName},
    {Java_com_yelo_qv_jni_QVHighLevel_setAuthorContact,
     Java_com_yelo_qv_jni_QVHighLevel_getAuthorContact},
    {Java_com_yelo_qv_jni_QVHighLevel_setAuthorComments,
     Java_com_yelo_qv_jni_QVHighLevel_getAuthorComments},
    {Java_com_yelo_qv_jni_QVHighLevel_setAuthorWWW, Java_com_yelo_qv_jni_QVHighLevel_getAuthorWWW},
    {Java_com_yelo_qv_jni_QVHighLevel_setAuthorCopyright,
     Java_com_yelo_qv_jni_QVHighLevel_getAuthorCopyright},
};
constexpr size_t kAuthorFieldCount = sizeof(kAuthorFields) / sizeof(kAuthorFields[0]);
// The strings of an input: the author fields, the preset's name, the
// translator's name, the file name and parameters of its action, a text
// for the parsers, and lines for the clipboard.
constexpr size_t kPresetName = kAuthorFieldCount;
constexpr size_t kTranslatorName = kPresetName + 1;
constexpr size_t kFileName = kTranslatorName + 1;
constexpr size_t kParameters = kFileName + 1;
constexpr size_t kText = kParameters + 1;
constexpr size_t kClipboardLines = kText + 1;

class Natives {
 public:
  explicit Natives(JavaWorld& world) : world_(world), env_(world.Env()) {}

  // What the project holds of the strings: the author fields, the name of
  // the last preset and of its first translator.
  void CheckProject(const std::vector<std::u16string>& strings, int32_t preset, bool translator,
                    const char* when) {
    for (size_t i = 0; i < kAuthorFieldCount; ++i) {
      checkSame(unitsOfResult(kAuthorFields[i].get(env_, nullptr)), strings[i], when);
      Expect(false, "getAuthor...");
    }
    const std::u16string& presetName = strings[kPresetName];
    checkSame(unitsOfResult(Java_com_yelo_qv_jni_PresetJNI_getPresetName(env_, nullptr, preset)),
              presetName.empty() ? u"(unnamed)" : presetName, when);
    Expect(false, "getPresetName");
    if (!translator) return;
    checkSame(unitsOfResult(
                  Java_com_yelo_qv_jni_TranslatorJNI_getTranslatorName(env_, nullptr, preset, 0)),
              strings[kTranslatorName], when);
    Expect(false, "getTranslatorName");
    const jlong action =
        Java_com_yelo_qv_jni_TTransExecuteFileAction_nInit(env_, nullptr, preset, 0, JNI_FALSE);
    Expect(false, "TTransExecuteFileAction.nInit");
    fuzz::Check(action != 0, "the translator has its action");
    checkSame(unitsOfResult(Java_com_yelo_qv_jni_TTransExecuteFileAction__1_1getFileName(
                  env_, nullptr, action)),
              strings[kFileName], when);
    Expect(false, "__getFileName");
    checkSame(unitsOfResult(Java_com_yelo_qv_jni_TTransExecuteFileAction__1_1getParams(
                  env_, nullptr, action)),
              strings[kParameters], when);
    Expect(false, "__getParams");
  }

  // The native left an exception exactly when one is wanted.
  void Expect(bool exception, const char* native) {
    const bool raised = world_.Returned(native) != nullptr;
    if (raised != exception) {
      fuzz::Fail(exception ? "a native refuses with a Java exception" : "a native does its work",
                 native, "");
    }
  }
  // Whatever the native says; only the rules of the interface hold.
  void Any(const char* native) { world_.Returned(native); }

  JavaWorld& world_;
  JNIEnv* env_;
};

std::vector<std::u16string> stringsOf(const uint8_t* data, size_t size) {
  std::vector<std::u16string> strings(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0xFFFF)
      strings.emplace_back();
    else
      strings.back() += unit;
  }
  strings.resize(std::max(strings.size(), kClipboardLines));
  return strings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Application();
  JavaWorld& world = JavaWorld::Instance();
  Natives natives(world);
  JNIEnv* env = world.Env();
  const std::vector<std::u16string> strings = stringsOf(data, size);

  Java_com_yelo_qv_jni_QVHighLevel_closeProject(env, nullptr);
  natives.Expect(false, "closeProject");
  for (size_t i = 0; i < kAuthorFieldCount; ++i) {
    kAuthorFields[i].set(env, nullptr, world.Java(strings[i]));
    natives.Expect(false, "setAuthor...");
  }
  Java_com_yelo_qv_jni_QVHighLevel_addPreset(env, nullptr, world.Java(strings[kPresetName]));
  natives.Expect(false, "addPreset");
  const int32_t preset = Java_com_yelo_qv_jni_PresetJNI_getPresetCount(env, nullptr) - 1;
  natives.Expect(false, "getPresetCount");
  fuzz::Check(preset >= 0, "a preset is added");
  const std::u16string& translatorName = strings[kTranslatorName];
  Java_com_yelo_qv_jni_QVHighLevel_addTranslator(env, nullptr, preset, world.Java(translatorName));
  natives.Expect(translatorName.empty(), "addTranslator");
  const bool translator = !translatorName.empty();
  if (translator) {
    // A trigger, without which no translator is saved; one timer name for
    // the run, since the timer manager keeps every name it was given.
    constexpr jint kOnTimer = 2;
    Java_com_yelo_qv_jni_QVHighLevel_nCreateTimerTranslation(
        env, nullptr, preset, 0, world.Java(u"Java texts"), kOnTimer, JNI_FALSE, 0, JNI_FALSE, 0,
        JNI_FALSE, 0);
    natives.Expect(false, "nCreateTimerTranslation");
    Java_com_yelo_qv_jni_QVHighLevel_createExecuteFileTranslation(
        env, nullptr, preset, 0, world.Java(strings[kFileName]), world.Java(strings[kParameters]));
    natives.Expect(false, "createExecuteFileTranslation");
  }
  natives.CheckProject(strings, preset, translator, "a text comes back from the project");

  const std::u16string& text = strings[kText];
  Java_com_yelo_qv_jni_QVHighLevel_getMidiStringName(env, nullptr, world.Java(text));
  natives.Any("getMidiStringName");
  Java_com_yelo_qv_jni_QVHighLevel_nIsPreset(env, nullptr, world.Java(text), JNI_FALSE);
  natives.Any("nIsPreset");
  Java_com_yelo_qv_jni_QVHighLevel_nGetActionTypeFromMagic(env, nullptr, world.Java(text));
  natives.Any("nGetActionTypeFromMagic");
  Java_com_yelo_qv_jni_VarOrNumber_nParseNumber(env, nullptr, world.Java(text));
  natives.Any("nParseNumber");
  Java_com_yelo_qv_jni_VarOrNumber_nGetVariableIndex(env, nullptr, world.Java(text));
  natives.Any("nGetVariableIndex");
  if (translator) {
    Java_com_yelo_qv_jni_RulesJNI_parseCode(env, nullptr, preset, 0, world.Java(text));
    natives.Any("RulesJNI.parseCode");
    Java_com_yelo_qv_jni_QVHighLevel_setRuleDescription(env, nullptr, preset, 0, world.Java(text));
    natives.Any("setRuleDescription");
    Java_com_yelo_qv_jni_QVHighLevel_getRuleDescription(env, nullptr, preset, 0);
    natives.Any("getRuleDescription");
    Java_com_yelo_qv_jni_TranslatorJNI_exportAsText(env, nullptr, preset, 0);
    natives.Any("TranslatorJNI.exportAsText");
  }

  const std::string file = fuzz::TempFolder() + "/java-texts.yqvp";
  const std::u16string fileUnits(file.begin(), file.end());
  fuzz::Check(
      Java_com_yelo_qv_jni_QVHighLevel_saveProject(env, nullptr, world.Java(fileUnits)) == JNI_TRUE,
      "the project is saved");
  natives.Expect(false, "saveProject");
  Java_com_yelo_qv_jni_QVHighLevel_closeProject(env, nullptr);
  natives.Expect(false, "closeProject");
  Java_com_yelo_qv_jni_QVHighLevel_openProject(env, nullptr, world.Java(fileUnits), JNI_FALSE);
  natives.Expect(false, "openProject");
  natives.CheckProject(strings, preset, translator, "a text comes back from the saved project");

  // Clipboard lines from Java, as the interface pastes them.
  const std::vector<std::u16string> lines(strings.begin() + kClipboardLines, strings.end());
  Java_com_yelo_qv_jni_PresetJNI_addFromClipboardData(env, nullptr, world.Array(lines), 0);
  natives.Any("PresetJNI.addFromClipboardData");
  Java_com_yelo_qv_jni_TranslatorJNI_addFromClipboardData(env, nullptr, 0, world.Array(lines), 0);
  natives.Any("TranslatorJNI.addFromClipboardData");
  Java_com_yelo_qv_jni_QVHighLevel_getPresetNames(env, nullptr);
  natives.Any("getPresetNames");
  fuzz::TakeFeed();
  world.Forget();
  return 0;
}
