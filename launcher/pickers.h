// The platform's file and folder pickers. On Windows the shell's folder
// browser and the open-file dialog; elsewhere zenity or kdialog when one is
// installed (run directly, the chosen path read back as data), otherwise the
// pickers say so on stderr and report "cancelled". There the answer is
// taken when the dialog exits, and only when it is one path of at most
// size - 1 bytes; an answer that is not, a dialog that cannot be started
// and one that fails (a status other than its Cancel's, or killed) are
// refused with a line on stderr. An end asked for while a dialog is open
// (SIGINT, SIGTERM, SIGHUP: quit_requested), or the launcher's display
// going away (display_hung_up), closes the dialog with whatever it
// started, and the picker reports "cancelled"; no dialog opens once an end
// has been asked for. On Linux the dialog also ends when the
// launcher is killed.
#pragma once
#include <cstddef>

// 0 with the chosen folder's full path in buf, -1 when cancelled or failed.
// title may be null for the default title.
int pick_folder(const char* title, char* buf, size_t size);
// 0 with the chosen file's full path in buf (at most size - 1 characters),
// -1 when cancelled or failed.
int pick_exe_file(const char* title, char* buf, size_t size);

// The pickers that the launcher window calls; pick_folder and pick_exe_file
// unless a test puts its own here.
extern int (*launcher_folder_picker)(const char* title, char* buf, size_t size);
extern int (*launcher_exe_picker)(const char* title, char* buf, size_t size);
