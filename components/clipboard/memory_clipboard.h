#pragma once
// A clipboard kept in memory: the host build's stand-in for the USER32 clipboard, and a
// clipboard that tests can script on both builds. It keeps the rules of the Windows clipboard
// that the clipboard access relies on: one opener at a time (others fail with
// ERROR_ACCESS_DENIED), the window that empties it becomes its owner, formats enumerate in the
// order they were set, only the thread that opened it may use or close it, the sequence number
// rises with every emptying and every format set, named formats get ids from 0xC000 (names compared
// without ASCII case), and every listening window is notified when a changed clipboard is closed.
// It synthesises no formats. Thread-safe; notifications are delivered with no lock held.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "components/clipboard/system_clipboard.h"

namespace Quillbay::Components {

class MemoryClipboard final : public SystemClipboard {
 public:
  // Told each listening window after a change, as Windows posts WM_CLIPBOARDUPDATE to it; runs
  // on the thread that closes the clipboard.
  using UpdateDelivery = std::function<void(void* window)>;

  explicit MemoryClipboard(UpdateDelivery deliverUpdate = {});
  MemoryClipboard(const MemoryClipboard&) = delete;
  MemoryClipboard& operator=(const MemoryClipboard&) = delete;

  void SetUpdateDelivery(UpdateDelivery deliverUpdate);
  // Also runs `wake` (on the closing thread, after the delivery) for each change while `window`
  // listens: for an owner that sleeps until its window is told. Empty: none.
  void SetListenerWake(void* window, std::function<void()> wake);

  // The next SetData of `format` fails with `error`, as SetClipboardData can.
  void FailNextSetDataForTesting(ClipboardFormat format, std::uint32_t error);
  // How many times it was opened, by anyone: another program that opens it at the same moment
  // fails, so each open counts.
  std::size_t OpensForTesting();

  bool AddListener(void* window) override;
  void RemoveListener(void* window) override;
  std::uint32_t SequenceNumber() override;
  ClipboardFormat RegisterFormat(const std::string& name) override;
  bool IsFormatAvailable(ClipboardFormat format) override;
  std::unique_ptr<ClipboardBlock> PrepareBlock(const std::vector<std::uint8_t>& bytes) override;
  bool Open(void* window, std::uint32_t& error) override;
  void Close() override;
  ClipboardFormat NextFormat(ClipboardFormat format) override;
  void* Owner() override;
  std::optional<std::vector<std::uint8_t>> CopyData(ClipboardFormat format,
                                                    std::size_t maxBytes) override;
  std::optional<std::size_t> DataSize(ClipboardFormat format) override;
  bool Empty(std::uint32_t& error) override;
  bool SetData(ClipboardFormat format, std::unique_ptr<ClipboardBlock>& block,
               std::uint32_t& error) override;

 private:
  bool OpenedByThisThread() const;  // With the mutex held.

  std::mutex mutex;  // Guards everything below.
  UpdateDelivery deliverUpdate;
  std::vector<void*> listeners;
  std::map<void*, std::function<void()>> listenerWakes;
  std::map<std::string, ClipboardFormat> registered;  // By lower-case name.
  std::vector<std::pair<ClipboardFormat, std::vector<std::uint8_t>>> formats;  // In set order.
  // Written under the mutex, read without it: like GetClipboardSequenceNumber, the number is
  // read on threads that must not wait while another copies a large item in or out (the
  // session layer stamps every packet that arrives with it).
  std::atomic<std::uint32_t> sequence{1};
  bool open = false;
  std::size_t opens = 0;  // Successful opens so far.
  std::thread::id openerThread;
  void* openedBy = nullptr;
  void* owner = nullptr;
  bool changedWhileOpen = false;
  std::optional<std::pair<ClipboardFormat, std::uint32_t>> failNextSetData;
};

// The process's one in-memory clipboard, the host build's system clipboard.
std::shared_ptr<MemoryClipboard> ProcessMemoryClipboard();

}  // namespace Quillbay::Components
