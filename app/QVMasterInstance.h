// The one application object of the process: created on first use (a
// QVHighLevel), freed by the interface's delete. Every native reaches it
// through getQVHighLevel.
//
// Threads: GetQVMaster may be called from several threads at once; the
// first call creates the object under a lock, later calls only read the
// pointer. FreeQVMaster runs alone, after every other call has returned:
// no native may be called during or after it.
//
// Errors: GetQVMaster throws what constructing the object throws (a
// process-wide object that refuses to be made again after FreeQVMaster);
// nothing is stored then.
#pragma once

class QVHighLevel;
class TQVMaster;

// The object, created when there is none (also after FreeQVMaster).
TQVMaster* GetQVMaster();
QVHighLevel* getQVHighLevel();
// Also stores the object in out; whether there is one.
bool getQVHighLevel(QVHighLevel*& out);
// Close, then delete, which shuts down every process-wide object. Nothing
// without an object.
void FreeQVMaster();
// Whether an object exists and none was freed yet.
bool isQVMasterAllocated();
// Whether an application object was freed in this process.
bool wasQVMasterFreed();
// For the application object's destructor: forgets it and marks it freed.
void ForgetQVMaster(const TQVMaster* master);
