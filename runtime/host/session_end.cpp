#include "runtime/host/session_end.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "runtime/host/quit.h"

namespace {

constexpr const char* CLASS_NAME = "VakTolbrinSessionEnd";

LRESULT CALLBACK session_messages(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_QUERYENDSESSION: return TRUE;  // the session may end
    case WM_ENDSESSION:
        if (wparam) {
            quit_request();
            // The process ends when the main thread has ended the run, and
            // this thread with it; until then the answer is held.
            for (int waited = 0; waited < SESSION_END_HOLD_MS; waited += 100) Sleep(100);
        }
        return 0;
    default: return DefWindowProcA(window, message, wparam, lparam);
    }
}

DWORD WINAPI session_thread(void*) {
    WNDCLASSA type{};
    type.lpfnWndProc = session_messages;
    type.hInstance = GetModuleHandleA(nullptr);
    type.lpszClassName = CLASS_NAME;
    // Top-level (no parent; a message-only window gets no session
    // messages) and never shown.
    if (!RegisterClassA(&type) ||
        !CreateWindowExA(0, CLASS_NAME, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, type.hInstance, nullptr))
        return 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

}  // namespace

void session_end_watch() {
    static bool started = false;
    if (started) return;
    if (HANDLE thread = CreateThread(nullptr, 0, session_thread, nullptr, 0, nullptr)) {
        CloseHandle(thread);
        started = true;
    }
}
#else
void session_end_watch() {}
#endif
