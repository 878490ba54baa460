/*
 * Gives the device-control notices empty bodies, so that a listener overrides just the ones it
 * wants and the manager can call them without checking.
 */
#include "midi/MidiManagerListeners.h"

void MidiManagerDeviceControlListener::OnBeforeOpenMidiDevice(int, int) {}
void MidiManagerDeviceControlListener::OnAfterOpenMidiDevice(int, int) {}
void MidiManagerDeviceControlListener::OnBeforeCloseMidiDevice(int, int) {}
void MidiManagerDeviceControlListener::OnAfterCloseMidiDevice(int, int) {}
void MidiManagerDeviceControlListener::OnMidiStringMessage(int, int, const std::string&) {}
void MidiManagerDeviceControlListener::OnMidiErrorMessage(int, int, const std::string&) {}
