#pragma once
// The console's standard output as its readers expect it on every build.

namespace Quillbay::UI {

// Lines end in "\n" alone: the Windows C library's text mode would write "\r\n", which a test
// or a script reading the lines would take for part of the last field.
void UseLineFeedEndings();

}  // namespace Quillbay::UI
