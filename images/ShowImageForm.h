// TShowImageForm: the image window. It shows a PNG or JPEG file in a
// borderless window, placed by alignment against the main display or the
// foreground window plus an offset, and hides on a mouse click into it.
// Nothing in the system shows one yet (no action type uses it).
//
// Ownership: the form owns its window and image and keeps the log function
// SetImage gives it; what that function reaches must outlive the form.
//
// Threads: SetImage, Clear, Show and ShowAsync are called by the owner;
// clicks and drawing arrive on the window service's event thread. One
// re-entrant lock of the form guards its image and settings; it is taken
// before any lock of the window service, never after.
// Errors: nothing throws. An image that cannot be read, or a desktop
// without display, is not shown; the reason goes to the log function, when
// there is one: "Error loading image <file>." or "Error showing image
// <file>: <reason>". The loss of the display while the window exists is
// logged the same way, as it happens, on the window service's event thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/YLock.h"
#include "images/Form.h"
#include "images/Image.h"
#include "primitives/ThreadAnnotations.h"

using TTransShowImageVAlign = int32_t;
inline constexpr TTransShowImageVAlign ShowImageAlignTop = 0;
inline constexpr TTransShowImageVAlign ShowImageAlignMiddle = 1;
inline constexpr TTransShowImageVAlign ShowImageAlignBottom = 2;

using TTransShowImageHAlign = int32_t;
inline constexpr TTransShowImageHAlign ShowImageAlignLeft = 0;
inline constexpr TTransShowImageHAlign ShowImageAlignCenter = 1;
inline constexpr TTransShowImageHAlign ShowImageAlignRight = 2;

using TTransShowImageRelativeTo = int32_t;
inline constexpr TTransShowImageRelativeTo ShowImageRelativeToForegroundWindow = 0;
inline constexpr TTransShowImageRelativeTo ShowImageRelativeToMainDisplay = 1;

// Where the form's messages go (the engine's general log, say); called with
// the form's lock held, on the owner's or the window service's event thread.
using TShowImageLog = std::function<void(const std::string& text)>;

// The user event that makes the window show its image.
inline constexpr uint32_t ShowImageMessage = 124;

class TShowImageForm : public TForm {
 public:
  TShowImageForm() = default;
  // Closes the window before the members go.
  ~TShowImageForm() override;

  // When the file exists: stores it (a different name frees the loaded
  // image) and the placement; true. Otherwise hides the window, frees the
  // image and returns false. log may be empty: the form then tells nobody.
  bool SetImage(const std::string& fileName, TTransShowImageVAlign vAlign,
                TTransShowImageHAlign hAlign, TTransShowImageRelativeTo relativeTo, int xOffset,
                int yOffset, TShowImageLog log);
  // Hides the window and frees the image.
  void Clear();
  // Loads the image, places the window and shows it in front; false when
  // it could not be shown (see the header comment).
  bool Show();
  // Show by way of a user event to the window, as another thread would ask
  // for it; false when it could not be shown.
  bool ShowAsync();

  // TForm's, under the form's lock.
  void SetVisible(bool visible) override;
  bool WndProc(const sys::WindowEvent& event) override;

  std::string GetFilename() const;

 private:
  void log(const std::string& text) Y_REQUIRES(lock_);
  void draw() Y_REQUIRES(lock_);

  mutable YLock lock_;
  TImage image_ Y_GUARDED_BY(lock_);
  TTransShowImageVAlign vAlign_ Y_GUARDED_BY(lock_) = ShowImageAlignTop;
  TTransShowImageHAlign hAlign_ Y_GUARDED_BY(lock_) = ShowImageAlignLeft;
  TTransShowImageRelativeTo relativeTo_ Y_GUARDED_BY(lock_) = ShowImageRelativeToMainDisplay;
  int xOffset_ Y_GUARDED_BY(lock_) = 0;
  int yOffset_ Y_GUARDED_BY(lock_) = 0;
  TShowImageLog log_ Y_GUARDED_BY(lock_);
};
