#pragma once
// Resource ids shared by the resource script and the code that loads them.

#define QUILLBAY_ICON_IDLE 200       // Tray icon while no peer is connected.
#define QUILLBAY_ICON_CONNECTED 201  // Tray icon while at least one peer is connected.
