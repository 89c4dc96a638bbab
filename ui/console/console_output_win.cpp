// Windows: the C library's binary mode on standard output (_setmode).
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "ui/console/console_output.h"

namespace Quillbay::UI {

void UseLineFeedEndings() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace Quillbay::UI
