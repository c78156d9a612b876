// Test builds only: with $CORVANA_DESK_TRACE set, each step of start-up and each local file served go
// to stderr with the wall-clock time in milliseconds (the clock of the page's performance timeline
// and of the benchmark), to see where the time to the first paint goes. The shipped program has none.
#pragma once

#include <glib.h>

namespace corvana::shell::gtk {

#ifdef CORVANA_DESK_TEST_HOOKS
inline void trace_step(const char* step, const char* detail = "") {
    static const bool enabled = g_getenv("CORVANA_DESK_TRACE") != nullptr;
    if (enabled) {
        g_printerr("corvana-desk trace %" G_GINT64_FORMAT " %s %s\n", g_get_real_time() / 1000, step, detail);
    }
}
#else
inline void trace_step(const char* /*step*/, const char* /*detail*/ = "") {}
#endif

} // namespace corvana::shell::gtk
