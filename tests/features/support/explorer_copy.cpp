/*
 * Copies the bytes first and sets the last-write time afterwards, since writing the bytes would
 * stamp the target anew.
 */
#include "tests/features/support/explorer_copy.h"

namespace Quillbay::Testing {

void CopyAsExplorer(const std::filesystem::path& source, const std::filesystem::path& target) {
  // Throws if the target already exists.
  std::filesystem::copy_file(source, target);
  SetLastWriteTimeForTesting(target, LastWriteTimeForTesting(source));
  SetHiddenForTesting(target, IsHiddenForTesting(source));
}

}  // namespace Quillbay::Testing
