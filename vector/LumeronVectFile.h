// Start-up wiring of the vector unit: the I/O object routes the vector-object file (type
// 25) and the vector advanced file (type 27) to an attached vector view, and the object
// clipboard's format is registered.
#pragma once

namespace lr {

// Installs the routines and registers the format once; every vector view calls it when
// it is created.
void InstallVectorFileRoutines();

}  // namespace lr
