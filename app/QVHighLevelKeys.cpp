// The facade's key operations: Java key codes into key events, and the
// edits of key actions and their key sequences.
#include <memory>

#include "app/JavaKeyCodes.h"
#include "app/QVHighLevel.h"
#include "platform/KeyEvent.h"

std::unique_ptr<TKeyEvent> QVHighLevel::javaVKToWinVK(int32_t javaKeyCode, bool release, bool right,
                                                      bool keypad) {
  return std::unique_ptr<TKeyEvent>(
      TKeyEvent::createFromVK(WinVKFromJavaKeyCode(javaKeyCode, right, keypad), release ? 1 : 0));
}
