// Installs the I/O layer's services into core: the bitmap's load and save conveniences
// and the quantizer of the lr24RGB -> lr8p conversion. Called by every TLumeronIO and by
// the program's start-up; safe to call more than once.
#pragma once

namespace lr {

void InstallIOHooks();

}  // namespace lr
