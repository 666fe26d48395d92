// Start-up wiring of the vector view's files: the I/O object routes the vector-object
// file (type 25) and the vector advanced file (type 27) to an attached vector view.
#pragma once

namespace lr {

// Installs the routines once; every vector view calls it when it is created.
void InstallVectorFileRoutines();

}  // namespace lr
