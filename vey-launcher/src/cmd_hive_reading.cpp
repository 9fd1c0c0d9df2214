// vey hive, hive read, hive rooms, hive voice: reading the hive through the origin.
#include "commands.h"

namespace vey::launcher {

Outcome run_hive_reading(Context&) { return fail("vey hive: reading is not built yet"); }

}  // namespace vey::launcher
