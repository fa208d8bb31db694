#pragma once
// Linux calls the desktop code uses that the browser's libc lacks, given their Linux meaning
// on the page's in-memory file system. Included ahead of every file of the browser build.
#ifdef __cplusplus
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
/// rename(2) that refuses to replace an existing file when asked. The page runs one thread
/// and no other process shares its files, so a look before the rename cannot be overtaken.
inline int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (flags & RENAME_NOREPLACE) {
    struct stat st;
    if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return -1;
    }
  }
  return renameat(fromDir, from, toDir, to);
}
#endif
#endif
