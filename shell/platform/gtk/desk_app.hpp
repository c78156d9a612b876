// The GTK desktop program: single instance, main window with the web view, bridge and services.
#pragma once

namespace corvana::shell::gtk {

// Runs the program; returns the process exit code.
int run(int argc, char** argv);

} // namespace corvana::shell::gtk
