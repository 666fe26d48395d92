// Files that hold more than a picture (the vector-object file, type 25, and the vector
// advanced file, type 27) are read and written by the attached view itself. The layer
// that implements those views sits above io, so it installs its routines here at
// start-up; the I/O object then routes these file types to its attached view.
#pragma once

#include <filesystem>
#include <functional>

namespace lr {

class TLRStream;
class TLRView;

struct TLRViewFileRoutines {
    // Reads the stream into the view; false when the view cannot take it or the data is
    // damaged (no exception leaves the routine).
    std::function<bool(TLRView& view, TLRStream& s, int FileType, const std::filesystem::path& FileName)> Load;
    // Writes the view's content at the stream's position; false on failure.
    std::function<bool(TLRView& view, TLRStream& s, int FileType)> Save;
};

// Installs (or, with empty routines, removes) the routines of a file type.
void SetViewFileRoutines(int FileType, TLRViewFileRoutines routines);
// The routines of a file type, or null when none are installed.
const TLRViewFileRoutines* ViewFileRoutines(int FileType);

}  // namespace lr
