// Win32: CoInitializeEx and CoUninitialize.
#include <windows.h>

#include "ui/apartment/single_threaded_apartment_win.h"

#include <objbase.h>

namespace Quillbay::UI {

SingleThreadedApartment::SingleThreadedApartment()
    : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}

SingleThreadedApartment::~SingleThreadedApartment() {
  // Every successful call, S_FALSE included, is balanced by one CoUninitialize.
  if (SUCCEEDED(result)) CoUninitialize();
}

}  // namespace Quillbay::UI
