#include "components/files/protocol/file_transfer_log.h"

namespace Quillbay::Components::Files {

void LogFileTransfer(const std::string& message, Network::LogLevel level) {
  Network::Log("FileTransfer", message, level);
}

}  // namespace Quillbay::Components::Files
