// Host build: standard output never translates line ends.
#include "ui/console/console_output.h"

namespace Quillbay::UI {

void UseLineFeedEndings() {}

}  // namespace Quillbay::UI
