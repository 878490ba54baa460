/*
 * Loads an image, computes where it goes and shows it in the form's window, all under one lock.
 * SetImage only stores the file name and placement; Show decodes, places and reveals. ShowAsync
 * reaches Show through a user event, and WndProc then draws the pixels. Show and Clear call
 * SetVisible while they hold the lock, which is why it has to be re-entrant.
 */
#include "images/ShowImageForm.h"

#include <exception>
#include <utility>

#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/UString.h"

namespace {

// Built at load; a translation must keep the conversions.
const std::string kErrorLoading = UString::ResourceString("Error loading image %s.");
const std::string kErrorShowing = UString::ResourceString("Error showing image %s: %s");
const std::string kNoDisplay = UString::ResourceString("no display to show it on");
const std::string kDisplayLost = UString::ResourceString("the connection to the display was lost");

// The start of an extent of the given size aligned in [low, high): the
// start, the middle or the end; any other alignment gives 0.
int aligned(int alignment, int low, int high, int size) {
  switch (alignment) {
    case 0: return low;
    // In [0, 1920) a size of 400 starts at 960 - 200 = 760. A size of 2000 starts at -40 and hangs
    // over both sides equally.
    case 1: return low + (high - low) / 2 - size / 2;
    case 2: return high - size;
    default: return 0;
  }
}

}  // namespace

TShowImageForm::~TShowImageForm() { Close(); }

bool TShowImageForm::SetImage(const std::string& fileName, TTransShowImageVAlign vAlign,
                              TTransShowImageHAlign hAlign, TTransShowImageRelativeTo relativeTo,
                              int xOffset, int yOffset, TShowImageLog log) {
  ScopedYLock guard(lock_);
  // A missing file leaves the previous name, placement and log function in place; only the pixels
  // go.
  if (!FileExists(fileName)) {
    SetVisible(false);
    image_.FreeImage();
    return false;
  }
  image_.SetFilename(fileName);
  vAlign_ = vAlign;
  hAlign_ = hAlign;
  relativeTo_ = relativeTo;
  xOffset_ = xOffset;
  yOffset_ = yOffset;
  log_ = std::move(log);
  return true;
}

void TShowImageForm::Clear() {
  ScopedYLock guard(lock_);
  SetVisible(false);
  image_.FreeImage();
}

bool TShowImageForm::Show() {
  ScopedYLock guard(lock_);
  // The reference stays good in the catch block below, because FreeImage drops the pixels but not
  // the name.
  const std::string& fileName = image_.GetFilename();
  try {
    const DecodedImage* image = image_.getImage();
    // An image that cannot be read is never shown: an empty window would
    // only take the input focus.
    if (image == nullptr) {
      log(Format(kErrorLoading.c_str(), fileName.c_str()));
      return false;
    }
    TScreen screen;
    if (!screen.refresh()) throw Exception(kNoDisplay);
    Rect reference{screen.top, screen.left, screen.bottom, screen.right};
    if (relativeTo_ == ShowImageRelativeToForegroundWindow) {
      Rect foreground;
      // With no foreground window, or one whose bounds cannot be read, the main display set above
      // remains the reference.
      if (GetWindowRect(GetForegroundWindow(), &foreground)) reference = foreground;
    }
    const int left = aligned(hAlign_, reference.left, reference.right, image->width);
    const int top = aligned(vAlign_, reference.top, reference.bottom, image->height);
    SetBounds(left + xOffset_, top + yOffset_, image->width, image->height);
    // SetBounds makes the window but returns nothing, so a handle still 0 is the sign that it
    // could not be made.
    if (window() == 0) throw Exception(kNoDisplay);
    SetVisible(true);
    return true;
  } catch (const std::exception& e) {
    log(Format(kErrorShowing.c_str(), fileName.c_str(), e.what()));
    SetVisible(false);
    image_.FreeImage();
    return false;
  }
}

bool TShowImageForm::ShowAsync() {
  const sys::WindowId window = GetHandle();
  // Without a window, or with one the lost display took, Show says why
  // nothing can be shown.
  if (window == 0 || !sys::HasWindowDisplay()) return Show();
  // PostMessage runs WndProc on this thread before it returns, so its result already tells whether
  // Show succeeded.
  return PostMessage(window, ShowImageMessage);
}

void TShowImageForm::SetVisible(bool visible) {
  ScopedYLock guard(lock_);
  TForm::SetVisible(visible);
}

bool TShowImageForm::WndProc(const sys::WindowEvent& event) {
  ScopedYLock guard(lock_);
  // Only a failed Show clears this, so a request to draw goes straight to draw.
  bool shown = true;
  if (event.kind == sys::WindowEventKind::DisplayLost) {
    log(Format(kErrorShowing.c_str(), image_.GetFilename().c_str(), kDisplayLost.c_str()));
    return true;
  }
  if (event.kind == sys::WindowEventKind::MouseDown) {
    SetVisible(false);
    return true;
  }
  if (event.kind == sys::WindowEventKind::User && event.userKind == ShowImageMessage) {
    shown = Show();
  }
  // Without a window there is nothing to draw into, and the event counts as not handled.
  if (window() == 0) return false;
  if (shown) draw();
  // A user event reports Show's outcome. One of another kind leaves shown true, so it redraws and
  // counts as handled.
  return event.kind != sys::WindowEventKind::User || shown;
}

std::string TShowImageForm::GetFilename() const {
  ScopedYLock guard(lock_);
  return image_.GetFilename();
}

void TShowImageForm::draw() {
  // getImage would load a missing image. Asking HasImageLoaded first keeps a draw request after
  // Clear from reading the file again.
  const DecodedImage* image = image_.HasImageLoaded() ? image_.getImage() : nullptr;
  if (image == nullptr) return;
  sys::DrawWindowImage(window(), 0, 0, image->width, image->height, image->rgba.data());
}

void TShowImageForm::log(const std::string& text) {
  if (log_) log_(text);
}
