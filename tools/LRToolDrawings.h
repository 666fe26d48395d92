// The drawing commands of lrtool: render, objects and dxf. They need a vector view and
// so a widget application (on the offscreen platform: no window is ever shown).
#pragma once

namespace lrtool {

// True when the command word names one of the drawing commands.
bool IsDrawingCommand(const char* command);
// Runs argv[1] with its arguments; exit status 0, 1 (failed) or 2 (usage).
int RunDrawingCommand(int argc, char** argv);

}  // namespace lrtool
