#pragma once
// The update framework's own entry points, imported by name from WinSparkle.dll.

#include "ui/updates/update_manager.h"

namespace Quillbay::UI {

UpdateFrameworkApi DefaultUpdateFrameworkApi();

}  // namespace Quillbay::UI
