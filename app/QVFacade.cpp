/*
 * Reaches the engine and its project through the application object on each call instead of
 * keeping pointers to them.
 */
#include "app/QVFacade.h"

#include "app/TQVMaster.h"
#include "base/Exception.h"
#include "engine/TransEngine.h"

QVFacade::QVFacade(TQVMaster& application, const TQVSigningSettings& signing, TMYEventQueue& events)
    : application_(application), signing_(signing), events_(events) {}

TTransEngine& QVFacade::FacadeEngine() const {
  TTransEngine* engine = application_.GetEngine();
  // The engine is null once the application object is closed; throwing here spares callers a
  // check.
  if (engine == nullptr) throw Exception("internal error: the application object is closed");
  return *engine;
}

TPresetHandler& QVFacade::FacadeProject() const { return *FacadeEngine().GetPresetHandler(); }
