#include "platform/memory_limit.h"
#include "platform/wintypes.h"

uint64_t PhysicalMemoryPages() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys / PhysicalPageSize();
}

uint64_t PhysicalPageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize ? info.dwPageSize : 4096;
}
