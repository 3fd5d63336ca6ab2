#pragma once
// Identifiers of the program's resources, shared by the resource script and the code that loads
// them.

// The tray icon (resources/tarmikon.ico, drawn by tools/icon/make_tray_icon.py).
#define IDI_TARMIKON 1

// The region overlay's cross-hair cursor (drawn by tools/cursor/make_cursor.py at build time).
#define IDC_PICK_OUT_CROSS 101
