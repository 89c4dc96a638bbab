// A second process for the single-instance tests: takes the guard for the name given as its
// argument and exits with the guard's status (0 first instance, 1 already running, 2 failed).
#include "ui/app/single_instance_guard.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 3;
  const Quillbay::UI::SingleInstanceGuard guard(argv[1]);
  return static_cast<int>(guard.GetStatus());
}
