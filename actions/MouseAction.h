// TTransMouseAction, the outgoing action that moves the pointer (by an
// amount or to a position), clicks, presses or releases one of sixteen mouse
// buttons, or turns the vertical or horizontal scroll wheel (type 3,
// properties 2, required outgoing context 1; registered under "Mse1" and
// "Mse2"). Amounts, coordinates and the wheel delta are TVarOrNumber values,
// so a translator can drive the mouse from variables filled by MIDI. Events
// go through the keyboard and mouse service (sys/hid/HidService.h).
//
// Stored forms (kind as two hex digits):
//   Mse1 <kind> <x 4 hex> <y 4 hex>      kinds 0, 1: 16-bit two's complement
//   Mse1 <kind> <button 2 hex>           kinds 2-4: 0 left, 1 middle, 2 right
//   Mse1 05 <delta x 12, 4 hex>          the vertical wheel, deltas 10 and -10
//   Mse2 <kind> <x>:<y>                  kinds 0, 1: numbers or variable names
//   Mse2 <kind> <button index 2 hex>     kinds 2-4: index 0 to 15
//   Mse2 <kind> <delta>                  kinds 5, 6
// e.g. a right click is "Mse10202"; a move 5 right and 3 up "Mse1000005FFFD".
// "Mse1" is written only where it holds the values exactly; everything else
// is written in the "Mse2" form.
//
// Threads: edited under the project lock for writing; execute runs on the
// thread that carries out context-1 actions (the message-queue thread, the
// timer thread or the dispatcher) with the project lock held for reading or,
// queued, without it.
//
// Errors: importFromString throws Exception "corrupt mouse event" and leaves
// the action cleared. execute throws nothing: a failed post gives 0 and the
// log line starts with "ERROR: ".
#pragma once

#include <cstdint>
#include <string>

#include "engine/TransAction.h"

enum TTransMouseActionType : int32_t {
  matMovement = 0,  // relative
  matPosition = 1,  // absolute
  matClick = 2,
  matButtonDown = 3,
  matButtonUp = 4,
  matWheel = 5,
  matWheelHorizontal = 6,
};

// The highest button index an action holds (0 left, 1 right, 2 middle).
inline constexpr int32_t LastMouseButtonIndex = 15;

class TTransMouseAction : public TTransAction {
 public:
  // Kind 0, every value 0, the left button.
  explicit TTransMouseAction(int incoming);
  static TTransAction* CreateProc(int incoming);

  // Button index: 0 left, 1 right, 2 middle, 3 and more further buttons.
  // Positive y is downwards; a positive wheel delta turns forwards (kind 5)
  // or to the right (kind 6).
  void initAll(TTransMouseActionType kind, const TVarOrNumber& x, const TVarOrNumber& y,
               int32_t buttonIndex, const TVarOrNumber& wheelDelta);
  // Each sets the kind and its own values and the others to 0.
  void initMovement(const TVarOrNumber& x, const TVarOrNumber& y);
  void initPosition(const TVarOrNumber& x, const TVarOrNumber& y);
  void initClick(int32_t buttonIndex);
  void initButton(int32_t buttonIndex, bool down);
  void initWheel(const TVarOrNumber& delta, bool horizontal);
  // Kind 0, every value 0.
  void clear();

  TTransMouseActionType getMouseActionType() const { return kind_; }
  const TVarOrNumber& getX() const { return x_; }
  const TVarOrNumber& getY() const { return y_; }
  int32_t getButtonIndex() const { return buttonIndex_; }
  const TVarOrNumber& getWheelDelta() const { return wheelDelta_; }

  // Whether the stored form is "Mse2".
  bool requiresVersion2() const;

  // The display text; with a call record, variables show their current
  // values.
  std::string getDisplayTextImpl(const _TOutgoingActionParams* call) const;

  // ---- TTransAction
  // From another mouse action: kind and values; any other action changes
  // nothing.
  void assignImpl(const TTransAction& other) override;
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  int importFromStringImpl(const std::string& text) override;
  std::string getDisplayTextImpl() const override { return getDisplayTextImpl(nullptr); }
  void init() override {}
  // Kind 0 moves from where the pointer is now; kind 1 moves to the
  // coordinates; coordinates and wheel deltas beyond 16 bits are taken at
  // the nearest 16-bit value. A button index outside 0 to 15 posts nothing.
  // 1 when the last post succeeded, else 0.
  int execute(_TOutgoingActionParams& params) override;
  TTransType getActionType() const override { return ttMouse; }
  TExecuteContext getOutgoingContext() const override { return ExecuteContextTimer; }
  int getProperties() const override { return TransActionOutgoingProperty; }

 private:
  TTransMouseActionType kind_ = matMovement;
  TVarOrNumber x_;
  TVarOrNumber y_;
  int32_t buttonIndex_ = 0;
  TVarOrNumber wheelDelta_;
};
