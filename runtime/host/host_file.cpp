#include "runtime/host/host_file.h"

#include <cstring>

bool host_file_open(HostFile* file, const char* path, const char* mode) {
    static unsigned temp_serial = 0;
    *file = HostFile{};
    std::snprintf(file->target, sizeof file->target, "%s", path);
    file->replacing = mode[0] == 'w';
    if (file->replacing) {
        std::snprintf(file->temp, sizeof file->temp, "%s.%u.tmp", path, temp_serial++);
        file->fp = std::fopen(file->temp, mode);
    } else {
        file->fp = std::fopen(path, mode);
    }
    return file->fp != nullptr;
}

int host_file_close(HostFile* file) {
    if (!file->fp) return -1;
    int result = 0;
    if (file->replacing) {
        bool ok = std::fflush(file->fp) == 0 && !std::ferror(file->fp) && !file->failed;
        std::fclose(file->fp);
#ifdef _WIN32
        if (ok) std::remove(file->target);
#endif
        if (!ok || std::rename(file->temp, file->target) != 0) {
            std::remove(file->temp);
            result = -1;
        }
    } else {
        std::fclose(file->fp);
    }
    *file = HostFile{};
    return result;
}


void host_file_prepare(HostFile* file, int io) {
    if (file->last_io != HOST_IO_NONE && file->last_io != io) std::fseek(file->fp, 0, SEEK_CUR);
    file->last_io = io;
}
