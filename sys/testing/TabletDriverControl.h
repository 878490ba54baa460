// Test control of the in-process tablet driver (sys/tablet/TabletDriver.h):
// simulated tablets with their controls, functions and transducers, the
// attribute store, and notifications posted to the observers.
//
// Attributes are kept per place: routing tables of a context are stored
// under the context's tablet, so tests name places by tablet (the Place
// functions below) whatever context the code under test made.
//
// Threads: any thread; PostTabletControlData calls the observers on the
// calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "sys/tablet/TabletDriver.h"

namespace sys::testing {

// A tablet (numbered from 1) with no controls and no transducers.
void AddTablet(int32_t tablet);
void SetTabletControls(int32_t tablet, TabletControlType type, int32_t count,
                       int32_t functionsPerControl);
void SetTabletTransducers(int32_t tablet, int32_t count);

TabletRoutingTable TabletPlace(int32_t tablet);
TabletRoutingTable ContextPlace(int32_t tablet);
TabletRoutingTable ControlPlace(int32_t tablet, TabletControlType type, int32_t control);
TabletRoutingTable FunctionPlace(int32_t tablet, TabletControlType type, int32_t control,
                                 int32_t function);
TabletRoutingTable TransducerPlace(int32_t tablet, int32_t transducer);

void SetTabletAttribute(const TabletRoutingTable& place, FourCharCode attribute, FourCharCode type,
                        const std::vector<uint8_t>& data);
// False when nothing is stored there; type and data receive what is.
bool GetTabletAttribute(const TabletRoutingTable& place, FourCharCode attribute, FourCharCode* type,
                        std::vector<uint8_t>* data);

void PostTabletControlData(const TabletUserInfo& userInfo);

int LiveTabletContextCount();
int TabletObserverCount();

}  // namespace sys::testing
