// Scripts 0 and 1: the constants a configuration can name wherever it expects a script.
#include "script/script.h"

namespace SCRIPT {

bool script_0() { return false; }
bool script_1() { return true; }

static void register_constants(host::Registrar& r) {
  // They give the same whatever the caller passes.
  REGISTER_SCRIPT_ANY_ARGS(r, 0);
  REGISTER_SCRIPT_ANY_ARGS(r, 1);
}
static SCRIPT_FAMILY(register_constants);

}  // namespace SCRIPT
