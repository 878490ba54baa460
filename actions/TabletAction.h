// TTransTabletAction: a graphics-tablet trigger (pen data, pen proximity,
// pen buttons, express keys, touch strips and rings) or action (an express
// key's text or image, capturing the tablet). Type 12, usable as trigger
// and as action. Its string form is "TAB:" and an XML document on one line:
//
//   TAB:<Outgoing Action="Tablet"><Type>ExpressButtonText</Type>
//       <TabletIndex num="0"/><Name>Label</Name><ButtonIndex num="2"/>
//       <Text>Undo</Text></Outgoing>
//
// (root "Incoming" for a trigger; kinds and names in actions/TabletData.h).
// The class is complete, but nothing triggers or runs it: it is not in the
// action registry, so a project string beginning with "TAB:" loads as an
// unrecognised action kept word for word; matches and execute return 0.
//
// Ownership: the action owns its fields and its pen-data list.
// Threads: as every action, guarded by its translator's project lock.
// Errors: importFromString returns 0 for a text it cannot read and never
// throws. xmlLoadImpl reports to the callback it is given (sender: the
// action): "Error reading tablet incoming action." when the kind is missing
// or unknown (then false), and for other unknown names their own message
// plus "tablet action could not read all parameters." at the end (still
// true).
#pragma once

#include <cstdint>
#include <string>

#include "actions/TabletData.h"
#include "base/YList.h"
#include "engine/RuntimeDispatcher.h"
#include "engine/TransAction.h"

class ErrorMessageCallback;
class XmlElement;

// Which pen value goes into which variable, for a pen-data trigger. The
// last two fields are carried along and not used.
struct TabletPenDataParameterVarElement {
  TTabletPenDataParameter parameter = 0;
  TTabletPenDataScale scale = 0;
  int32_t varIndex = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
};

using TabletPenDataList = YList<TabletPenDataParameterVarElement>;

class TTransTabletAction : public TTransAction {
 public:
  // Kind 0; tablet, pen, pen type and position -1; flag, index and variable
  // index 0; no name, text, region or pen data.
  explicit TTransTabletAction(int incoming);
  // The same with those four values; negative indexes and pen types as -1.
  TTransTabletAction(int incoming, TTabletActionType kind, int tabletIndex, int penIndex,
                     TTabletPenType penType);

  // ---- TTransAction
  // From another tablet action: kind, tablet, pen, pen type and position,
  // region, flag, index, variable index and text, and for kind 0 the pen
  // data; not the name. Another class changes nothing.
  void assignImpl(const TTransAction& other) override;
  // A copy, its name included.
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  // Reads the XML document after "TAB:"; the whole length when its root has
  // Action="Tablet" (any case) and reads, else 0.
  int importFromStringImpl(const std::string& text) override;
  // The name when set, else a text built from the fields.
  std::string getDisplayTextImpl() const override;
  // Clears the region.
  void init() override;
  TTransType getActionType() const override { return ttTablet; }
  // 3 for the express key's text and image, else 1.
  TExecuteContext getOutgoingContext() const override;
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }

  // Reads the fields from the root element (see the header comment for the
  // messages). The callback may be null.
  virtual bool xmlLoadImpl(XmlElement& element, ErrorMessageCallback* callback);
  // Writes the fields into the root element. True.
  virtual bool xmlSaveImpl(XmlElement& element) const;

  // ---- Fields
  TTabletActionType getTabletType() const { return kind_; }
  int getMappedTabletIndex() const { return tabletIndex_; }
  int getPenIndex() const { return penIndex_; }
  TTabletPenType getPenType() const { return penType_; }
  TTabletPenPosition getPenPosition() const { return penPosition_; }
  const std::string& getName() const { return name_; }
  const TabletRegion& getRegion() const { return region_; }
  const TabletPenDataList& getPenDataParameters() const { return penData_; }
  // Pen in proximity, button or express key down, or capture.
  int getFlag() const { return flag_; }
  // The button, express key or touch control number.
  int getIndex() const { return index_; }
  // The variable a touch strip or ring value goes to.
  int getVarIndex() const { return varIndex_; }
  // The express key's text, or its image file.
  const std::string& getText() const { return text_; }
  // The change-field bits the pen-data list depends on.
  uint32_t getPenDataMask() const { return penDataMask_; }

  void SetMappedTabletIndex(int index);
  void SetPenIndex(int index);
  void SetPenType(TTabletPenType type);
  void SetPenPosition(TTabletPenPosition position);
  void SetTabletType(TTabletActionType kind);
  void SetRegion(const TabletRegion& region) { region_.assign(region); }
  // Copies the elements and rebuilds the mask.
  void SetPenDataParameters(const TabletPenDataList& list);
  void buildPenDataMask();
  // The kind and the tablet (-1 when negative); clears the region.
  void init(TTabletActionType kind, int tabletIndex);

  // Each is init (its kind, tablet) with its own values; button, key and
  // control numbers below 0 become 0, flags 0 or 1.
  void InitPenProximity(int tablet, int pen, TTabletPenType penType, bool enter);
  void InitPenButton(int tablet, int pen, int button, bool down);
  void InitInExpressKey(int tablet, int key, bool down);
  void InitTouchRing(int tablet, int control, int varIndex);
  void InitTouchStrip(int tablet, int control, int varIndex);
  void InitOutExpressKeyText(int tablet, int key, const std::string& text);
  void InitOutExpressKeyImage(int tablet, int key, const std::string& fileName);
  void InitOutCaptureTablet(int tablet, bool capture);

  // "unknown tablet".
  static std::string getIndexedLogTabletName(int tablet, int pen);

  // Cancels the queued express-key text and image actions of one key that a
  // newer one supersedes: passed to the dispatcher's iterate, it marks
  // cancelled every outgoing record whose action is a tablet action of kind
  // 6 or 7 for the key, on this tablet or on all tablets. Runs with the
  // dispatcher lock held. Nothing constructs it yet.
  class ExpKeyCoalescer : public RuntimerDispatcherIterator {
   public:
    ExpKeyCoalescer(int tabletIndex, int keyIndex)
        : tabletIndex_(tabletIndex), keyIndex_(keyIndex) {}
    // Always 1: the walk goes on.
    int OnIterateRuntimeDispatcherEvent(RuntimeEvent* event, void* data) override;
    // The record marked last; null before.
    RuntimeEvent* getLastMarked() const { return lastMarked_; }

   private:
    int tabletIndex_;
    int keyIndex_;
    RuntimeEvent* lastMarked_ = nullptr;
  };

 private:
  void initNonObjectVars();
  // The "tablet #n", "any tablet" or "all tablets" part of the display.
  std::string tabletPart() const;
  std::string penPart() const;
  void loadPenData(const XmlElement& element, int& error);
  void savePenData(XmlElement& element) const;

  TTabletActionType kind_ = TabletActionPenData;
  int32_t tabletIndex_ = -1;
  int32_t penIndex_ = -1;
  TTabletPenType penType_ = -1;
  TTabletPenPosition penPosition_ = -1;
  std::string name_;
  TabletRegion region_;
  TabletPenDataList penData_;
  int32_t flag_ = 0;
  int32_t index_ = 0;
  int32_t varIndex_ = 0;
  std::string text_;
  uint32_t penDataMask_ = 0;
};
