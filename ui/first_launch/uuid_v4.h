#pragma once
// Random (version 4) UUIDs as text: 36 lower-case characters, 8-4-4-4-12.

#include <string>

#include "network/base/random_source.h"

namespace Quillbay::UI {

// From 16 bytes of `random`, with the version and variant bits set. Throws std::runtime_error
// ("UUID random generation failed") when `random` fails.
std::string NewUuidV4(const RandomSource& random);
// From the system's secure generator.
std::string NewUuidV4();

}  // namespace Quillbay::UI
