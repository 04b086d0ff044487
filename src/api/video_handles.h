// The registry of video handles: every handle an Init function made, with the
// type id and pipeline it was made with.
//
// A handle is valid for a function when the registry holds it, its record still
// shows the type id and pipeline it was made with, and that type id is one the
// function takes. A pointer the registry does not hold is never read, so freed,
// forged and retyped handles are refused without touching memory that is not
// the library's. The registry is locked, so calls on different handles may run
// on different threads at once; the pipeline behind one handle is used by one
// call at a time (the host's part).
#pragma once

#include <initializer_list>
#include <memory>

#include "kelvo/kelvo_video.h"
#include "video/frames/video_pipelines.h"

// Registers a new handle owning `pipeline`; throws std::bad_alloc when memory
// runs out (the pipeline is then released).
ObjHandle* registerPipeline(int typeId, std::unique_ptr<VideoPipeline> pipeline);

// The pipeline of a handle valid for a function taking the given type ids, else null.
VideoPipeline* validPipeline(const ObjHandle* handle, std::initializer_list<int> typeIds);

// The pipeline of a handle valid for any of the six type ids, else null.
VideoPipeline* validPipeline(const ObjHandle* handle);

// Unregisters a valid handle, then destroys its pipeline and the record: true.
// False, with nothing changed, for an invalid handle.
bool releasePipeline(ObjHandle* handle);
