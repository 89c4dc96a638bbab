#include "network/tls/tls_socket_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {
namespace {

// Whether a call that failed with `code` may be made again, after waiting for the socket when
// it would have blocked; otherwise `code` becomes the failure's code. A non-blocking socket says
// "would block" (WSAEWOULDBLOCK; EAGAIN on Linux). A blocking one says so only when its own
// time-out expired, as WSAETIMEDOUT (EAGAIN on Linux); the texts keep the Winsock number on
// both builds.
bool MayRetry(SocketHandle socket, bool forWrite, int& code,
              const std::function<bool()>& keepWaiting) {
  if (code == WSAEINTR) return true;
  if (code != WSAEWOULDBLOCK && code != WSAETIMEDOUT) return false;
  switch (WaitForSocket(socket, forWrite, kTlsWaitSliceMs)) {
    case SocketWait::kReady:
      return true;
    case SocketWait::kFailed:
      code = LastSocketError();
      return false;
    case SocketWait::kTimedOut:
      break;
  }
  if (keepWaiting && keepWaiting()) return true;
  code = WSAETIMEDOUT;
  return false;
}

}  // namespace

bool ReceiveTlsSocket(SocketHandle socket, std::uint8_t* into, std::size_t room,
                      std::size_t& received, std::string& error,
                      const std::function<bool()>& keepWaiting) {
  for (;;) {
    const int result =
        static_cast<int>(recv(socket, reinterpret_cast<char*>(into), static_cast<int>(room), 0));
    if (result > 0) {
      received = static_cast<std::size_t>(result);
      return true;
    }
    int code = result == 0 ? 0 : WSAGetLastError();
    if (result < 0 && MayRetry(socket, false, code, keepWaiting)) continue;
    if (result == 0 || code == WSAENOTSOCK || code == WSAECONNABORTED || code == WSAECONNRESET ||
        code == WSAESHUTDOWN) {
      error.clear();
    } else {
      error = TlsWinErrorFailure("TLS socket receive", code);
    }
    return false;
  }
}

bool ReadTlsSocket(SocketHandle socket, std::vector<std::uint8_t>& target, std::string& error,
                   const std::function<bool()>& keepWaiting) {
  const std::size_t start = target.size();
  target.resize(start + kTlsSocketReadBytes);
  std::size_t received = 0;
  const bool read = ReceiveTlsSocket(socket, target.data() + start, kTlsSocketReadBytes, received,
                                     error, keepWaiting);
  target.resize(start + received);
  return read;
}

bool WriteTlsSocket(SocketHandle socket, const std::uint8_t* data, std::size_t size,
                    std::string& error, const std::function<bool()>& keepWaiting,
                    std::atomic<std::uint64_t>* accepted) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t piece = std::min(size - done, kTlsSocketWriteBytes);
    const int sent = static_cast<int>(send(socket, reinterpret_cast<const char*>(data + done),
                                           static_cast<int>(piece), MSG_NOSIGNAL));
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      if (accepted != nullptr) *accepted += static_cast<std::uint64_t>(sent);
      continue;
    }
    if (sent == 0) {
      error = "TLS socket closed during send";
      return false;
    }
    // A non-blocking send that would block has sent nothing: the same bytes go again.
    int code = WSAGetLastError();
    if (MayRetry(socket, true, code, keepWaiting)) continue;
    error = TlsWinErrorFailure("TLS socket send", code);
    return false;
  }
  return true;
}

bool TlsInputBuffer::Read(SocketHandle socket, std::string& error,
                          const std::function<bool()>& keepWaiting) {
  if (readAhead) return TakeAhead(error);
  MakeRoom(kTlsRecordReadBytes);
  std::size_t received = 0;
  if (!ReceiveTlsSocket(socket, storage.data() + end, kTlsRecordReadBytes, received, error,
                        keepWaiting)) {
    return false;
  }
  end += received;
  return true;
}

void TlsInputBuffer::ReadAhead(SocketHandle socket, std::function<bool()> keepReading) {
  if (!readAhead) readAhead = std::make_unique<TlsReadAhead>(socket, std::move(keepReading));
}

bool TlsInputBuffer::TakeAhead(std::string& error) {
  TlsReadAhead::Piece piece;
  if (!readAhead->Take(piece, error)) return false;
  const std::size_t unused = Size();
  if (unused <= TlsReadAhead::kHeadroomBytes) {
    // The unfinished record (none, with OpenSSL) goes in the room in front of the piece, which
    // becomes the buffer: the piece itself is never copied.
    const std::size_t from = TlsReadAhead::kHeadroomBytes - unused;
    if (unused > 0) std::memcpy(piece.storage.data() + from, Data(), unused);
    storage.swap(piece.storage);
    begin = from;
    end = piece.end;
  } else {
    Append(piece.storage.data() + TlsReadAhead::kHeadroomBytes,
           piece.end - TlsReadAhead::kHeadroomBytes);
  }
  readAhead->Give(std::move(piece.storage));
  return true;
}

void TlsInputBuffer::Append(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  MakeRoom(size);
  std::memcpy(storage.data() + end, data, size);
  end += size;
}

void TlsInputBuffer::Consume(std::size_t count) { begin += std::min(count, Size()); }

void TlsInputBuffer::MakeRoom(std::size_t count) {
  if (begin == end) begin = end = 0;
  if (storage.size() - end >= count) return;
  if (begin > 0) {
    std::memmove(storage.data(), storage.data() + begin, end - begin);
    end -= begin;
    begin = 0;
  }
  // Grows only while an unfinished record waits for its rest, which the record size bounds.
  if (storage.size() - end < count) storage.resize(end + count);
}

bool SendTlsRecords(SocketHandle socket, std::span<const std::uint8_t> head,
                    std::span<const std::uint8_t> body, std::size_t maxRecordPlaintext,
                    const SealTlsRecord& seal, TlsSendState& state, std::string& error,
                    const std::function<bool()>& keepWaiting,
                    const std::function<void()>& onActivity) {
  const std::size_t total = head.size() + body.size();
  if (total == 0) return true;
  if (state.failed) {
    error = kTlsSendUnusable;
    return false;
  }
  if (maxRecordPlaintext == 0) {
    error = kTlsNotEstablished;
    return false;
  }
  // Only a send of several batches gains from the writer's thread; a short one (a heartbeat)
  // is written at once, without the hand-over.
  const bool pipelined = state.writer && total > TlsBatchWriter::kBatchBytes;
  const std::size_t batchBytes = pipelined ? TlsBatchWriter::kBatchBytes : kTlsSocketWriteBytes;
  if (pipelined) state.writer->Begin(socket, keepWaiting, onActivity, &state.acceptedBytes);
  const auto fail = [&] {
    state.failed = true;
    std::string ignored;
    if (pipelined) state.writer->Finish(ignored);
    return false;
  };
  state.sealed.clear();
  state.sealed.reserve(batchBytes);
  state.recordEnds.clear();
  std::size_t unnoted = 0;  // Records sealed since the last write.
  for (std::size_t done = 0; done < total;) {
    const std::size_t chunk = std::min(total - done, maxRecordPlaintext);
    const std::uint8_t* plaintext = nullptr;
    if (done + chunk <= head.size()) {
      plaintext = head.data() + done;
    } else if (done >= head.size()) {
      plaintext = body.data() + (done - head.size());
    } else {
      // The record that joins the two: the only bytes copied before sealing.
      state.staging.assign(head.begin() + static_cast<std::ptrdiff_t>(done), head.end());
      state.staging.insert(state.staging.end(), body.begin(),
                           body.begin() + static_cast<std::ptrdiff_t>(done + chunk - head.size()));
      plaintext = state.staging.data();
    }
    if (!seal(plaintext, chunk, state.sealed, error)) return fail();
    done += chunk;
    ++unnoted;
    if (pipelined) state.recordEnds.push_back(state.sealed.size());
    const bool full =
        state.sealed.size() + maxRecordPlaintext + kTlsRecordOverheadBytes > batchBytes;
    if (done < total && !full) continue;
    if (pipelined) {
      if (!state.writer->Write(state.sealed, state.recordEnds)) {
        // The writer's failure is the send's.
        state.failed = true;
        state.writer->Finish(error);
        return false;
      }
      unnoted = 0;
      state.sealed.reserve(batchBytes);
      continue;
    }
    if (!WriteTlsSocket(socket, state.sealed.data(), state.sealed.size(), error, keepWaiting,
                        &state.acceptedBytes)) {
      state.failed = true;
      return false;
    }
    state.sealed.clear();
    for (; unnoted > 0; --unnoted) {
      if (onActivity) onActivity();
    }
  }
  if (pipelined && !state.writer->Finish(error)) {
    state.failed = true;
    return false;
  }
  return true;
}

std::string TlsStatusFailure(const std::string& operation, std::uint32_t status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(status));
  return operation + " failed status=0x" + hex;
}

std::string TlsWinErrorFailure(const std::string& operation, long long code) {
  return operation + " failed winError=" + std::to_string(code);
}

}  // namespace Quillbay::Network
