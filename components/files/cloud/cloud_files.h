#pragma once
// Cloud placeholder files (the Cloud Files API of cldapi.dll): recognising an active
// placeholder, and downloading its content before the engine reads it. The functions are bound
// at run time and each may be missing; without them no file counts as a placeholder. The host
// build has no placeholders at all. Pure steps of both builds sit beside the operations, so
// that both builds test them.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files::CloudFiles {

// True when the file of `handle` is an active cloud placeholder. Fails with the Windows error
// "cloud file attributes" when the file's attributes cannot be read, and with "cloud
// placeholder metadata query failed hresult=..." when the provider cannot be asked.
Result<bool> QueryAttributes(const UniqueHandle& handle);

// True when attributes and reparse tag are those of a placeholder, as the Cloud Files API
// judges them; false when the API is missing.
bool IsPlaceholderTag(std::uint32_t attributes, std::uint32_t reparseTag);

// Downloads the whole content of the placeholder of `handle` (opened for overlapped I/O), and
// checks that nothing is left to download. Looks at `cancel` and `deadline` at least every
// 50 ms; a request that is still pending when they end it is cancelled and waited for.
Result<void> Hydrate(const UniqueHandle& handle, const std::atomic<bool>& cancel,
                     std::chrono::steady_clock::time_point deadline);

// The error for a failed hydration's HRESULT: a code from the Windows error it wraps, and the
// message "cloud hydration failed hresult=<hresult> error=<Windows error>".
Error HydrationError(std::int32_t hresult);

// --- Pure steps ---

// A reparse point whose tag is no name surrogate (symbolic links and junctions are): only
// such an object can be a placeholder.
bool MayBePlaceholderTag(std::uint32_t attributes, std::uint32_t reparseTag);

// A placeholder state (CF_PLACEHOLDER_STATE) that is valid and has the placeholder bit.
bool IsPlaceholderState(std::uint32_t state);

// CfGetPlaceholderInfo's result as an answer: true on success, false for the results that mean
// "not a cloud file" (not a cloud file, not supported, invalid function, not implemented), and
// an error for any other failure.
Result<bool> PlaceholderInfoResult(std::int32_t hresult);

// What must hold before a hydration starts: not cancelled (12 "transfer cancelled"), before
// the deadline (10 "cloud preparation timed out"), the API there (1 "Windows Cloud Files API
// unavailable").
Result<void> CheckHydrationStart(const std::atomic<bool>& cancel,
                                 std::chrono::steady_clock::time_point deadline, bool apiAvailable);

// What must hold after a hydration: no attribute that still asks for a recall, and a
// placeholder neither partial nor partly on disk.
Result<void> CheckHydratedFile(std::uint32_t attributes, bool isPlaceholder,
                               std::uint32_t placeholderState);

}  // namespace Quillbay::Components::Files::CloudFiles
