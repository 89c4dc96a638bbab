#pragma once
// The log call of the file-transfer code: every line carries the tag "FileTransfer".

#include <string>

#include "network/log/log.h"

namespace Quillbay::Components::Files {

void LogFileTransfer(const std::string& message, Network::LogLevel level = Network::kLogInfo);

}  // namespace Quillbay::Components::Files
