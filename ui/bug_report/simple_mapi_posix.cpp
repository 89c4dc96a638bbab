// Host build: there is no Simple MAPI client on Linux.
#include "ui/bug_report/simple_mapi.h"

namespace Quillbay::UI {

MapiUlong SendMailWithMapi(MapiWindow, MapiMessageW&, MapiUlong) { return kMapiNotSupported; }

}  // namespace Quillbay::UI
