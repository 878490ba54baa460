// Persistent: the base of the screen model's classes (ScreenManager, Screen,
// ScreenControl), which are stored as XML. xmlSave (parent) appends the
// object's own element as a child of the given element; xmlLoad (element)
// reads the object's own element.
//
// Threads: the screen model is meant for one thread; no locks.
// Errors: reading never throws; what cannot be read is reported to the
// callback (when given) and leaves the object in its cleared state.
#pragma once

class ErrorMessageCallback;
class XmlElement;

class Persistent {
 public:
  virtual ~Persistent() = default;
  virtual bool xmlLoad(const XmlElement& element, ErrorMessageCallback* callback) = 0;
  virtual bool xmlSave(XmlElement& parent) const = 0;
};
