// The pickers on Windows: the shell's folder browser and the open-file dialog.
#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell and dialog headers need its types.
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include "launcher/pickers.h"

int pick_folder(const char* title, char* buf, size_t size) {
    (void)size;  // the browser writes at most MAX_PATH characters
    BROWSEINFOA info = {};
    info.hwndOwner = nullptr;
    info.pidlRoot = nullptr;
    info.lpszTitle = title ? title : "Select Vak Tolbrin DOS Game Folder";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;  // 0x41
    PIDLIST_ABSOLUTE items = SHBrowseForFolderA(&info);
    if (!items) return -1;
    BOOL ok = SHGetPathFromIDListA(items, buf);
    CoTaskMemFree(items);
    return ok ? 0 : -1;
}

int pick_exe_file(const char* title, char* buf, size_t size) {
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;
    ofn.lpstrFilter = "DOS Executable (*.exe)\0*.exe;*.EXE\0All Files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buf;
    ofn.nMaxFile = DWORD(size);
    ofn.lpstrTitle = title ? title : "Select VAK.EXE";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    return GetOpenFileNameA(&ofn) ? 0 : -1;
}
#endif
