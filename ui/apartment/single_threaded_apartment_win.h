#pragma once
// A COM single-threaded apartment on the calling thread for the object's life, with OLE1 DDE
// off. ShellExecuteW requires one of the thread that calls it (a Shell extension may be a COM
// object), and so do Simple MAPI's e-mail programs. Owned by the thread that made it.
#include <windows.h>

namespace Quillbay::UI {

class SingleThreadedApartment {
 public:
  SingleThreadedApartment();
  // Leaves the apartment when it was entered here.
  ~SingleThreadedApartment();
  SingleThreadedApartment(const SingleThreadedApartment&) = delete;
  SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;

  // CoInitializeEx's result: S_OK or S_FALSE (the thread was in an STA already) when the thread
  // is in one now; RPC_E_CHANGED_MODE when it is in the multithreaded apartment.
  HRESULT Result() const { return result; }

 private:
  const HRESULT result;
};

}  // namespace Quillbay::UI
