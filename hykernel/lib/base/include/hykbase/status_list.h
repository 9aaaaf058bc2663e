// The hypervisor kernel's status codes, one row per code in code order:
// HYK_STATUS(name, text). Row n is code 0xBAD0000 + n (row 0 is HYK_OK, 0).
// The enum, the text table and its checks are all written from this list.
#pragma once

// The parameter is itself a macro, which the list applies to each row; status.h passes one that
// declares name_ROW and then one that computes the code from that row, so position alone sets the
// value: HYK_NOT_FOUND is the fourth entry, row 3, hence 0xBAD0003. Inserting, removing or moving
// a row renumbers every code behind it, which is why the reserved rows must keep their places.
// HYK_LAST_ERR has to stay last, since the extra text slot of returnStatusStrs directly follows
// its row. Every row but the last needs its trailing backslash, and a // comment between rows
// would swallow the rest of the list.
#define HYK_STATUS_LIST(HYK_STATUS) \
  HYK_STATUS(HYK_OK, "Success") \
  HYK_STATUS(HYK_FAILURE, "Failure") \
  HYK_STATUS(HYK_WOULD_BLOCK, "Would block") \
  HYK_STATUS(HYK_NOT_FOUND, "Not found") \
  HYK_STATUS(HYK_BUSY, "Busy") \
  HYK_STATUS(HYK_EXISTS, "Already exists") \
  HYK_STATUS(HYK_LIMIT_EXCEEDED, "Limit exceeded") \
  HYK_STATUS(HYK_BAD_PARAM, "Bad parameter") \
  HYK_STATUS(HYK_METADATA_READ_ERROR, "Metadata read error") \
  HYK_STATUS(HYK_METADATA_WRITE_ERROR, "Metadata write error") \
  HYK_STATUS(HYK_IO_ERROR, "I/O error") \
  HYK_STATUS(HYK_READ_ERROR, "Read error") \
  HYK_STATUS(HYK_WRITE_ERROR, "Write error") \
  HYK_STATUS(HYK_INVALID_NAME, "Invalid name") \
  HYK_STATUS(HYK_INVALID_HANDLE, "Invalid handle") \
  HYK_STATUS(HYK_INVALID_ADAPTER, "Invalid adapter") \
  HYK_STATUS(HYK_INVALID_TARGET, "Invalid target") \
  HYK_STATUS(HYK_INVALID_PARTITION, "Invalid partition") \
  HYK_STATUS(HYK_INVALID_FS, "Invalid file system") \
  HYK_STATUS(HYK_INVALID_MEMMAP, "Invalid memory map") \
  HYK_STATUS(HYK_NO_MEMORY, "Out of memory") \
  HYK_STATUS(HYK_NO_MEMORY_RETRY, "No memory retry") \
  HYK_STATUS(HYK_NO_LPAGE_MEMORY, "No large page memory") \
  HYK_STATUS(HYK_NO_RESOURCES, "Out of resources") \
  HYK_STATUS(HYK_NO_FREE_HANDLES, "No free handles") \
  HYK_STATUS(HYK_NUM_HANDLES_EXCEEDED, "Number of handles exceeded") \
  HYK_STATUS(HYK_DEPRECATED_NO_FREE_PTR_BLOCKS, "Deprecated no free pointer blocks") \
  HYK_STATUS(HYK_DEPRECATED_NO_FREE_DATA_BLOCKS, "Deprecated no free data blocks") \
  HYK_STATUS(HYK_CORRUPT_REDOLOG, "Corrupt redo log") \
  HYK_STATUS(HYK_STATUS_PENDING, "Status pending") \
  HYK_STATUS(HYK_STATUS_FREE, "Status free") \
  HYK_STATUS(HYK_UNSUPPORTED_CPU, "Unsupported CPU") \
  HYK_STATUS(HYK_NOT_SUPPORTED, "Not supported") \
  HYK_STATUS(HYK_TIMEOUT, "Timeout") \
  HYK_STATUS(HYK_READ_ONLY, "Read only") \
  HYK_STATUS(HYK_RESERVATION_CONFLICT, "Reservation conflict") \
  HYK_STATUS(HYK_FS_LOCKED, "File system locked") \
  HYK_STATUS(HYK_NOT_ENOUGH_SLOTS, "Not enough slots") \
  HYK_STATUS(HYK_INVALID_ADDRESS, "Invalid address") \
  HYK_STATUS(HYK_NOT_SHARED, "Not shared") \
  HYK_STATUS(HYK_SHARED, "Shared") \
  HYK_STATUS(HYK_KSEG_PAIR_FLUSHED, "Kernel segment pair flushed") \
  HYK_STATUS(HYK_MAX_ASYNCIO_PENDING, "Max async I/O pending") \
  HYK_STATUS(HYK_VERSION_MISMATCH_MINOR, "Version mismatch minor") \
  HYK_STATUS(HYK_VERSION_MISMATCH_MAJOR, "Version mismatch major") \
  HYK_STATUS(HYK_IS_CONNECTED, "Is connected") \
  HYK_STATUS(HYK_IS_DISCONNECTED, "Is disconnected") \
  HYK_STATUS(HYK_IS_ENABLED, "Is enabled") \
  HYK_STATUS(HYK_IS_DISABLED, "Is disabled") \
  HYK_STATUS(HYK_NOT_INITIALIZED, "Not initialized") \
  HYK_STATUS(HYK_WAIT_INTERRUPTED, "Wait interrupted") \
  HYK_STATUS(HYK_NAME_TOO_LONG, "Name too long") \
  HYK_STATUS(HYK_MISSING_FS_PES, "Missing file system PEs") \
  HYK_STATUS(HYK_NICTEAMING_VALID_MASTER, "NIC teaming valid master") \
  HYK_STATUS(HYK_NICTEAMING_SLAVE, "NIC teaming slave") \
  HYK_STATUS(HYK_NICTEAMING_REGULAR_UPNIC, "NIC teaming regular uplink") \
  HYK_STATUS(HYK_ABORT_NOT_RUNNING, "Abort not running") \
  HYK_STATUS(HYK_NOT_READY, "Not ready") \
  HYK_STATUS(HYK_CHECKSUM_MISMATCH, "Checksum mismatch") \
  HYK_STATUS(HYK_VLAN_NO_HW_ACCEL, "VLAN no hardware accel") \
  HYK_STATUS(HYK_NO_VLAN_SUPPORT, "No VLAN support") \
  HYK_STATUS(HYK_NOT_VLAN_HANDLE, "Not VLAN handle") \
  HYK_STATUS(HYK_BAD_VLANID, "Bad VLAN ID") \
  HYK_STATUS(HYK_MIG_CONN_CLOSED, "Migration connection closed") \
  HYK_STATUS(HYK_NO_CONNECT, "No connect") \
  HYK_STATUS(HYK_SEGMENT_OVERLAP, "Segment overlap") \
  HYK_STATUS(HYK_BAD_MPS, "Bad MPS") \
  HYK_STATUS(HYK_BAD_ACPI, "Bad ACPI") \
  HYK_STATUS(HYK_RESUME_ERROR, "Resume error") \
  HYK_STATUS(HYK_NO_ADDRESS_SPACE, "No address space") \
  HYK_STATUS(HYK_BAD_ADDR_RANGE, "Bad address range") \
  HYK_STATUS(HYK_ENETDOWN, "Network is down") \
  HYK_STATUS(HYK_ENETUNREACH, "Network is unreachable") \
  HYK_STATUS(HYK_ENETRESET, "Network dropped connection on reset") \
  HYK_STATUS(HYK_ECONNABORTED, "Software caused connection abort") \
  HYK_STATUS(HYK_ECONNRESET, "Connection reset by peer") \
  HYK_STATUS(HYK_ENOTCONN, "Socket is not connected") \
  HYK_STATUS(HYK_ESHUTDOWN, "Cannot send after socket shutdown") \
  HYK_STATUS(HYK_ETOOMANYREFS, "Too many references") \
  HYK_STATUS(HYK_ECONNREFUSED, "Connection refused") \
  HYK_STATUS(HYK_EHOSTDOWN, "Host is down") \
  HYK_STATUS(HYK_EHOSTUNREACH, "No route to host") \
  HYK_STATUS(HYK_EADDRINUSE, "Address already in use") \
  HYK_STATUS(HYK_BROKEN_PIPE, "Broken pipe") \
  HYK_STATUS(HYK_NOT_A_DIRECTORY, "Not a directory") \
  HYK_STATUS(HYK_IS_A_DIRECTORY, "Is a directory") \
  HYK_STATUS(HYK_NOT_EMPTY, "Not empty") \
  HYK_STATUS(HYK_NOT_IMPLEMENTED, "Not implemented") \
  HYK_STATUS(HYK_NO_SIGNAL_HANDLER, "No signal handler") \
  HYK_STATUS(HYK_FATAL_SIGNAL_BLOCKED, "Fatal signal blocked") \
  HYK_STATUS(HYK_NO_ACCESS, "No access") \
  HYK_STATUS(HYK_NO_PERMISSION, "Operation not permitted") \
  HYK_STATUS(HYK_UNDEFINED_SYSCALL, "Undefined system call") \
  HYK_STATUS(HYK_RESULT_TOO_LARGE, "Result too large") \
  HYK_STATUS(HYK_VLAN_FILTERED, "VLAN filtered") \
  HYK_STATUS(HYK_BAD_EXCFRAME, "Bad exception frame") \
  HYK_STATUS(HYK_MODULE_NOT_LOADED, "Module not loaded") \
  HYK_STATUS(HYK_NO_SUCH_ZOMBIE, "No such zombie") \
  HYK_STATUS(HYK_NO_SUCH_CLAN, "No such clan") \
  HYK_STATUS(HYK_IS_A_SYMLINK, "Is a symbolic link") \
  HYK_STATUS(HYK_CROSS_DEVICE_LINK, "Cross device link") \
  HYK_STATUS(HYK_NOT_A_SOCKET, "Not a socket") \
  HYK_STATUS(HYK_ILLEGAL_SEEK, "Illegal seek") \
  HYK_STATUS(HYK_ADDRFAM_UNSUPP, "Address family unsupported") \
  HYK_STATUS(HYK_ALREADY_CONNECTED, "Already connected") \
  HYK_STATUS(HYK_DEATH_PENDING, "Death pending") \
  HYK_STATUS(HYK_NO_CPU_ASSIGNMENT, "No CPU assignment") \
  HYK_STATUS(HYK_CPU_MIN_INVALID, "CPU min invalid") \
  HYK_STATUS(HYK_CPU_MINLIMIT_INVALID, "CPU min limit invalid") \
  HYK_STATUS(HYK_CPU_MAX_INVALID, "CPU max invalid") \
  HYK_STATUS(HYK_CPU_SHARES_INVALID, "CPU shares invalid") \
  HYK_STATUS(HYK_CPU_MIN_OVERFLOW, "CPU min overflow") \
  HYK_STATUS(HYK_CPU_MINLIMIT_OVERFLOW, "CPU min limit overflow") \
  HYK_STATUS(HYK_CPU_MAX_OVERFLOW, "CPU max overflow") \
  HYK_STATUS(HYK_CPU_MIN_GT_MINLIMIT, "CPU min greater than min limit") \
  HYK_STATUS(HYK_CPU_MIN_GT_MAX, "CPU min greater than max") \
  HYK_STATUS(HYK_CPU_MINLIMIT_LT_RESERVED, "CPU min limit less than reserved") \
  HYK_STATUS(HYK_CPU_MAX_LT_RESERVED, "CPU max less than reserved") \
  HYK_STATUS(HYK_CPU_ADMIT_FAILED, "CPU admit failed") \
  HYK_STATUS(HYK_MEM_MIN_INVALID, "Memory min invalid") \
  HYK_STATUS(HYK_MEM_MINLIMIT_INVALID, "Memory min limit invalid") \
  HYK_STATUS(HYK_MEM_MAX_INVALID, "Memory max invalid") \
  HYK_STATUS(HYK_MEM_MIN_OVERFLOW, "Memory min overflow") \
  HYK_STATUS(HYK_MEM_MINLIMIT_OVERFLOW, "Memory min limit overflow") \
  HYK_STATUS(HYK_MEM_MAX_OVERFLOW, "Memory max overflow") \
  HYK_STATUS(HYK_MEM_MIN_GT_MINLIMIT, "Memory min greater than min limit") \
  HYK_STATUS(HYK_MEM_MIN_GT_MAX, "Memory min greater than max") \
  HYK_STATUS(HYK_MEM_MINLIMIT_LT_RESERVED, "Memory min limit less than reserved") \
  HYK_STATUS(HYK_MEM_MAX_LT_RESERVED, "Memory max less than reserved") \
  HYK_STATUS(HYK_MEM_ADMIT_FAILED, "Memory admit failed") \
  HYK_STATUS(HYK_NO_SWAP_FILE, "No swap file") \
  HYK_STATUS(HYK_BAD_PARAM_COUNT, "Bad parameter count") \
  HYK_STATUS(HYK_BAD_PARAM_TYPE, "Bad parameter type") \
  HYK_STATUS(HYK_UNMAP_RETRY, "Unmap retry") \
  HYK_STATUS(HYK_INVALID_IOCTL, "Invalid ioctl") \
  HYK_STATUS(HYK_MAPFAULT_RETRY, "Mapfault retry") \
  HYK_STATUS(HYK_EINPROGRESS, "Operation now in progress") \
  HYK_STATUS(HYK_ADDR_UNMAPPED, "Address unmapped") \
  HYK_STATUS(HYK_INVALID_BUDDY_TYPE, "Invalid buddy type") \
  HYK_STATUS(HYK_LPAGE_INFO_NOT_FOUND, "Large page info not found") \
  HYK_STATUS(HYK_LPAGE_INFO_INVALID, "Large page info invalid") \
  HYK_STATUS(HYK_SNAPSHOT_DEV, "Snapshot device") \
  HYK_STATUS(HYK_IN_TRANSITION, "In transition") \
  HYK_STATUS(HYK_TXN_FULL, "Transaction full") \
  HYK_STATUS(HYK_LOCK_NOT_FREE, "Lock not free") \
  HYK_STATUS(HYK_NUM_FILES_EXCEEDED, "Number of files exceeded") \
  HYK_STATUS(HYK_MIGRATE_QPX_FAILURE, "Migrate QPX failure") \
  HYK_STATUS(HYK_QSY_LIST_OVERFLOW, "QSY list overflow") \
  HYK_STATUS(HYK_INVALID_WORLD, "Invalid world") \
  HYK_STATUS(HYK_INVALID_VMM, "Invalid VMM") \
  HYK_STATUS(HYK_INVALID_TXN, "Invalid transaction") \
  HYK_STATUS(HYK_FS_RETRY_OPERATION, "File system retry operation") \
  HYK_STATUS(HYK_VCPU_LIMIT_EXCEEDED, "VCPU limit exceeded") \
  HYK_STATUS(HYK_INVALID_METADATA, "Invalid metadata") \
  HYK_STATUS(HYK_INVALID_PAGE_NUMBER, "Invalid page number") \
  HYK_STATUS(HYK_NOT_EXEC, "Not in executable format") \
  HYK_STATUS(HYK_NFS_CONNECT_FAILURE, "NFS connect failure") \
  HYK_STATUS(HYK_NFS_MOUNT_NOT_SUPPORTED, "NFS mount not supported") \
  HYK_STATUS(HYK_NFS_NFS_NOT_SUPPORTED, "NFS NFS not supported") \
  HYK_STATUS(HYK_NFS_MOUNT_DENIED, "NFS mount denied") \
  HYK_STATUS(HYK_NFS_MOUNT_NOT_DIR, "NFS mount not directory") \
  HYK_STATUS(HYK_NFS_BAD_FSINFO, "NFS bad file system info") \
  HYK_STATUS(HYK_NFS_VOLUME_LIMIT_EXCEEDED, "NFS volume limit exceeded") \
  HYK_STATUS(HYK_NO_MEMORY_NICE, "No memory nice") \
  HYK_STATUS(HYK_MIGRATE_PREEMPTIVE_FAIL, "Migrate preemptive fail") \
  HYK_STATUS(HYK_CACHE_MISS, "Cache miss") \
  HYK_STATUS(HYK_STRESS_INDUCED_ERROR, "Error induced when stress options are enabled") \
  HYK_STATUS(HYK_TOO_MANY_LOCK_HOLDERS, "Too many lock holders") \
  HYK_STATUS(HYK_NO_JOURNAL, "No journal") \
  HYK_STATUS(HYK_RANK_VIOLATION, "Rank violation") \
  HYK_STATUS(HYK_MODULE_FAILED, "Module failed") \
  HYK_STATUS(HYK_NO_MASTER_PTY, "No master PTY") \
  HYK_STATUS(HYK_NOT_IOABLE, "Not I/O capable") \
  HYK_STATUS(HYK_NO_FREE_INODES, "No free inodes") \
  HYK_STATUS(HYK_NO_MEMORY_FOR_FILEDATA, "No memory for file data") \
  HYK_STATUS(HYK_NO_TAR_SPACE, "No tar space") \
  HYK_STATUS(HYK_NO_FIFO_READER, "No FIFO reader") \
  HYK_STATUS(HYK_NO_SUCH_DEVICE, "No such device") \
  HYK_STATUS(HYK_MEM_MIN_GT_MEMSIZE, "Memory min greater than memory size") \
  HYK_STATUS(HYK_NO_SUCH_VT, "No such VT") \
  HYK_STATUS(HYK_TOO_MANY_ELEMENTS, "Too many elements") \
  HYK_STATUS(HYK_SHAREDAREA_MISMATCH, "Shared area mismatch") \
  HYK_STATUS(HYK_EXEC_FAILURE, "Exec failure") \
  HYK_STATUS(HYK_INVALID_MODULE, "Invalid module") \
  HYK_STATUS(HYK_UNALIGNED_ADDRESS, "Unaligned address") \
  HYK_STATUS(HYK_NOT_MAPPED, "Address is not mapped in address space") \
  HYK_STATUS(HYK_NO_MESSAGE_SPACE, "No message space") \
  HYK_STATUS(HYK_EXCEPTION_HANDLER_INVALID, "Exception handler invalid") \
  HYK_STATUS(HYK_EXCEPTION_NOT_HANDLED, "Exception not handled") \
  HYK_STATUS(HYK_INVALID_MULTIWRITER_OBJECT, "Invalid multi-writer object") \
  HYK_STATUS(HYK_STORAGE_RETRY_OPERATION, "Storage retry operation") \
  HYK_STATUS(HYK_HBA_ERROR, "HBA error") \
  HYK_STATUS(HYK_TIMER_INIT_FAILED, "Timer init failed") \
  HYK_STATUS(HYK_MODULE_NOT_FOUND, "Module not found") \
  HYK_STATUS(HYK_NOT_SOCKET_OWNER, "Not socket owner") \
  HYK_STATUS(HYK_QSY_HANDLER_NOT_FOUND, "QSY handler not found") \
  HYK_STATUS(HYK_INVALID_MMAPPROTFLAGS, "Invalid mmap protection flags") \
  HYK_STATUS(HYK_INVALID_MAPCONTIG_SIZE, "Invalid contiguous map size") \
  HYK_STATUS(HYK_INVALID_MAPCONTIG_MAX, "Invalid contiguous map max") \
  HYK_STATUS(HYK_INVALID_MAPCONTIG_FLAG, "Invalid contiguous map flag") \
  HYK_STATUS(HYK_NOT_LAZY_MMINFO, "Not lazy memory info") \
  HYK_STATUS(HYK_MMINFO_WONT_SPLIT, "Memory info wont split") \
  HYK_STATUS(HYK_NO_CACHE_INFO, "No cache info") \
  HYK_STATUS(HYK_CANNOT_REMAP_PINNED_MEMORY, "Cannot remap pinned memory") \
  HYK_STATUS(HYK_NO_SUCH_CLANGROUP, "No such clan group") \
  HYK_STATUS(HYK_SPLOCKSTATS_DISABLED, "Spin lock statistics disabled") \
  HYK_STATUS(HYK_BAD_TAR_IMAGE, "Boot image is corrupted") \
  HYK_STATUS(HYK_BRANCHED_ALREADY, "Branched already") \
  HYK_STATUS(HYK_NAME_RESERVED_FOR_BRANCH, "Name reserved for branch") \
  HYK_STATUS(HYK_CANNOT_BRANCH_UNLINKED, "Cannot branch unlinked") \
  HYK_STATUS(HYK_MAX_RETRIES_EXCEEDED, "Max retries exceeded") \
  HYK_STATUS(HYK_OPTLOCK_STOLEN, "Optimistic lock stolen") \
  HYK_STATUS(HYK_NOT_MMAPABLE, "Not mappable") \
  HYK_STATUS(HYK_INVALID_CPU_AFFINITY, "Invalid CPU affinity") \
  HYK_STATUS(HYK_DEVICE_NOT_PARTOF_LV, "Device not partof logical volume") \
  HYK_STATUS(HYK_NO_SPACE, "No space") \
  HYK_STATUS(HYK_QSY_INVALID_NODE_ID, "QSY invalid node id") \
  HYK_STATUS(HYK_TOO_MANY_USERS, "Too many users") \
  HYK_STATUS(HYK_EALREADY, "Operation already in progress") \
  HYK_STATUS(HYK_BUF_TOO_SMALL, "Buffer too small") \
  HYK_STATUS(HYK_SNAPSHOT_DEV_DISALLOWED, "Snapshot device disallowed") \
  HYK_STATUS(HYK_LVM_DEVICE_UNREACHABLE, "LVM device unreachable") \
  HYK_STATUS(HYK_CPU_INVALID_RESOURCE_UNITS, "CPU invalid resource units") \
  HYK_STATUS(HYK_MEM_INVALID_RESOURCE_UNITS, "Memory invalid resource units") \
  HYK_STATUS(HYK_ABORTED, "Aborted") \
  HYK_STATUS(HYK_MEM_MIN_LT_RESERVED, "Memory min less than reserved") \
  HYK_STATUS(HYK_MEM_MIN_LT_CONSUMED, "Memory min less than consumed") \
  HYK_STATUS(HYK_MEM_MAX_LT_CONSUMED, "Memory max less than consumed") \
  HYK_STATUS(HYK_TIMEOUT_RETRY_DEPRECATED, "Timeout retry deprecated") \
  HYK_STATUS(HYK_RESERVATION_LOST, "Reservation lost") \
  HYK_STATUS(HYK_FS_STALE_METADATA, "File system stale metadata") \
  HYK_STATUS(HYK_NO_FCNTL_LOCK, "No fcntl lock") \
  HYK_STATUS(HYK_NO_FCNTL_LOCK_HOLDER, "No fcntl lock holder") \
  HYK_STATUS(HYK_RESERVED_233, "Reserved status 233") \
  HYK_STATUS(HYK_QSY_MODULE_NOT_FOUND, "QSY module not found") \
  HYK_STATUS(HYK_LVM_RETRY_OPERATION, "LVM retry operation") \
  HYK_STATUS(HYK_SNAPSHOT_LV_INCOMPLETE, "Snapshot logical volume incomplete") \
  HYK_STATUS(HYK_MEDIUM_NOT_FOUND, "Medium not found") \
  HYK_STATUS(HYK_MAX_PATHS_CLAIMED, "Max paths claimed") \
  HYK_STATUS(HYK_NOT_MOUNTABLE, "Not mountable") \
  HYK_STATUS(HYK_MEMSIZE_GT_MEMSIZELIMIT, "Memory size greater than memory size limit") \
  HYK_STATUS(HYK_RECORD_WRITE_ERROR, "Record write error") \
  HYK_STATUS(HYK_REPLAY_READ_ERROR, "Replay read error") \
  HYK_STATUS(HYK_REPLAY_TYPE_MISMATCH, "Replay type mismatch") \
  HYK_STATUS(HYK_REPLAY_DIVERGENCE, "Replay divergence") \
  HYK_STATUS(HYK_FT_NOT_RESPONDING, "Fault tolerance not responding") \
  HYK_STATUS(HYK_NET_REPLAY_ERROR, "Net replay error") \
  HYK_STATUS(HYK_TIRBERR_INVALID_TIRBID, "Trace buffer invalid trace buffer ID") \
  HYK_STATUS(HYK_TIRBERR_FMT_LIMIT_EXCEEDED, "Trace buffer format limit exceeded") \
  HYK_STATUS(HYK_TIRBERR_INVALID_FMT_STRING, "Trace buffer invalid format string") \
  HYK_STATUS(HYK_TIRBERR_INVALID_ATTR, "Trace buffer invalid attribute") \
  HYK_STATUS(HYK_ELF_CORRUPT, "ELF file is corrupt.") \
  HYK_STATUS(HYK_EADDRNOTAVAIL, "Cannot assign requested address") \
  HYK_STATUS(HYK_EDESTADDRREQ, "Destination address required") \
  HYK_STATUS(HYK_LVM_STALE_METADATA, "LVM stale metadata") \
  HYK_STATUS(HYK_NO_RPC_TABLE, "No RPC table") \
  HYK_STATUS(HYK_DUPLICATE_UID, "Duplicate UID") \
  HYK_STATUS(HYK_UNRESOLVED_SYMBOL, "Unresolved symbol") \
  HYK_STATUS(HYK_DEVICE_NOT_OWNED, "Device not owned") \
  HYK_STATUS(HYK_DEVICE_NOT_NAMED, "Device not named") \
  HYK_STATUS(HYK_EPROTONOSUPPORT, "Protocol not supported") \
  HYK_STATUS(HYK_EOPNOTSUPP, "Operation not supported on socket") \
  HYK_STATUS(HYK_UNDEFINED_HYKCALL, "Undefined hypervisor call") \
  HYK_STATUS(HYK_MIGRATE_MAX_DOWNTIME_EXCEEDED, "Migrate max downtime exceeded") \
  HYK_STATUS(HYK_LOCK_EXISTS, "Lock exists") \
  HYK_STATUS(HYK_MIGRATE_PRECOPY_NO_FORWARD_PROGRESS, "Migrate precopy no forward progress") \
  HYK_STATUS(HYK_UID_CHANGED, "UID changed") \
  HYK_STATUS(HYK_SARNET_CONNECT_FAILED, "SARNET connect failed") \
  HYK_STATUS(HYK_NO_MIGRATION_IN_PROGRESS, "No migration in progress") \
  HYK_STATUS(HYK_EXEC_FILE_BUSY, "Exec file busy") \
  HYK_STATUS(HYK_FS_TIMEOUT_RETRY, "File system timeout retry") \
  HYK_STATUS(HYK_COW_TIMEOUT_RETRY, "Copy-on-write timeout retry") \
  HYK_STATUS(HYK_FS_LOCKSTATE_IN_TRANSITION_DEPRECATED, "File system lock state in transition deprecated") \
  HYK_STATUS(HYK_FS_LOCK_LOST, "File system lock lost") \
  HYK_STATUS(HYK_NO_SPACE_ON_DEVICE, "No space on device") \
  HYK_STATUS(HYK_EOVERFLOW, "Value too large for defined data type") \
  HYK_STATUS(HYK_MEM_SHARES_INVALID, "Memory shares invalid") \
  HYK_STATUS(HYK_LVM_INCONSISTENT_LOCKLESSOP, "LVM inconsistent lockless operation") \
  HYK_STATUS(HYK_INVALID_SECURITY_LABEL, "Invalid security label") \
  HYK_STATUS(HYK_ACCESS_DENIED, "Access denied") \
  HYK_STATUS(HYK_WORK_COMPLETED, "Work completed") \
  HYK_STATUS(HYK_WORK_RUNNING, "Work running") \
  HYK_STATUS(HYK_WORK_PENDING, "Work pending") \
  HYK_STATUS(HYK_WORK_INVALID, "Work invalid") \
  HYK_STATUS(HYK_TIRBERR_OVERFLOW, "Trace buffer overflow") \
  HYK_STATUS(HYK_TIRBERR_INVALID_CONTEXT, "Trace buffer invalid context") \
  HYK_STATUS(HYK_TIRBERR_LOCK_CONFLICT, "Trace buffer lock conflict") \
  HYK_STATUS(HYK_RETRY, "Retry") \
  HYK_STATUS(HYK_NO_MODULE_HEAP, "No module heap") \
  HYK_STATUS(HYK_REMOTE_PAGE_FAULT_FAILURE, "Remote page fault failure") \
  HYK_STATUS(HYK_QSY_DATA_LENGTH_MISMATCH, "QSY data length mismatch") \
  HYK_STATUS(HYK_MAPPING_FAILED, "Mapping operation failed") \
  HYK_STATUS(HYK_ATS_MISCOMPARE, "ATS miscompare") \
  HYK_STATUS(HYK_NO_BUFFERSPACE, "No buffer space") \
  HYK_STATUS(HYK_FT_NOT_RUNNING, "Fault tolerance not running") \
  HYK_STATUS(HYK_RESERVED_295, "Reserved status 295") \
  HYK_STATUS(HYK_ELF_UNKNOWN_RELOCATIONS, "ELF file contains invalid relocation types") \
  HYK_STATUS(HYK_MESSAGE_TOO_LONG, "Message too long") \
  HYK_STATUS(HYK_INVALID_NAMESPACE, "Invalid namespace") \
  HYK_STATUS(HYK_SHUTTING_DOWN, "Shutting down") \
  HYK_STATUS(HYK_SKIPPED_FREE, "Skipped free") \
  HYK_STATUS(HYK_KORDA_ABORTED, "KORDA aborted") \
  HYK_STATUS(HYK_NO_WRITE_ON_BOOTPACKS, "No write on boot packs") \
  HYK_STATUS(HYK_SVM_IO_RETRY, "SVM I/O retry") \
  HYK_STATUS(HYK_RESERVED_304, "Reserved status 304") \
  HYK_STATUS(HYK_RESERVED_305, "Reserved status 305") \
  HYK_STATUS(HYK_PERM_DEV_LOSS, "Perm device loss") \
  HYK_STATUS(HYK_SE_IO_RETRY, "SE I/O retry") \
  HYK_STATUS(HYK_BAD_ADDR_SPACE, "Bad address space") \
  HYK_STATUS(HYK_DMA_MAPPING_FAILED, "DMA mapping failed") \
  HYK_STATUS(HYK_RESERVATION_GT_LIMIT, "Reservation greater than limit") \
  HYK_STATUS(HYK_MODULE_NONAMESPACE, "Module no namespace") \
  HYK_STATUS(HYK_FS_OBJECT_UNLINKED, "File system object unlinked") \
  HYK_STATUS(HYK_RUVO_WIRE_INSTANCE_ABORTED, "RUVO wire instance aborted") \
  HYK_STATUS(HYK_RUVO_WIRE_NEED_FULL_SYNC, "RUVO wire need full sync") \
  HYK_STATUS(HYK_RUVO_WIRE_DISK_SET_MISMATCH, "RUVO wire disk set mismatch") \
  HYK_STATUS(HYK_RUVO_WIRE_REQUEST_CHECKSUM_MISMATCH, "RUVO wire request checksum mismatch") \
  HYK_STATUS(HYK_RUVO_WIRE_RESPONSE_CHECKSUM_MISMATCH, "RUVO wire response checksum mismatch") \
  HYK_STATUS(HYK_RUVO_WIRE_GROUP_REMOVED, "RUVO wire group removed") \
  HYK_STATUS(HYK_RUVO_WIRE_GROUP_SESSION_REVOKED, "RUVO wire group session revoked") \
  HYK_STATUS(HYK_RUVO_WIRE_PROTOCOL_CORRUPTED, "RUVO wire protocol corrupted") \
  HYK_STATUS(HYK_PORTSET_HANDLE_NOT_MUTABLE, "Port set handle not mutable") \
  HYK_STATUS(HYK_SUSPEND_IO, "Suspend I/O") \
  HYK_STATUS(HYK_NO_WORKING_PATHS, "No working paths") \
  HYK_STATUS(HYK_EPROTOTYPE, "Protocol wrong type for socket") \
  HYK_STATUS(HYK_MODULE_CONSUMED_RESOURCE_COUNT_NOT_ZERO, "Module consumed resource count not zero") \
  HYK_STATUS(HYK_RUVO_SERVER_DOES_NOT_SUPPORT_REQUEST, "RUVO server does not support request") \
  HYK_STATUS(HYK_STALE_FILEHANDLE, "Stale file handle") \
  HYK_STATUS(HYK_KVEL_UNBOUND, "KVEL unbound") \
  HYK_STATUS(HYK_DEVICE_NOT_READY_FAIL_OPEN, "Device not ready fail open") \
  HYK_STATUS(HYK_NOT_THIS_DEVICE, "Not this device") \
  HYK_STATUS(HYK_IGNORE, "Ignore") \
  HYK_STATUS(HYK_OBJECT_DESTROYED, "Object destroyed") \
  HYK_STATUS(HYK_KVEL_PE_NOT_READY, "KVEL PE not ready") \
  HYK_STATUS(HYK_SCSI_PI_GUARD_ERROR, "SCSI PI guard error") \
  HYK_STATUS(HYK_SCSI_PI_REF_ERROR, "SCSI PI reference error") \
  HYK_STATUS(HYK_RES_META_STALE, "Resource metadata stale") \
  HYK_STATUS(HYK_NOT_PINNED, "Not pinned") \
  HYK_STATUS(HYK_BAD_SWAP_SCOPE, "Bad swap scope") \
  HYK_STATUS(HYK_CONSUMED_GT_ZERO, "Consumed greater than zero") \
  HYK_STATUS(HYK_LOCK_HELD_BY_ZOMBIE_TXN, "Lock held by zombie transaction") \
  HYK_STATUS(HYK_RUVO_WIRE_FILE_IDENTICAL, "RUVO wire file identical") \
  HYK_STATUS(HYK_VOL_ALREADY_MOUNTED, "Vol already mounted") \
  HYK_STATUS(HYK_NO_VOLUMES, "No volumes") \
  HYK_STATUS(HYK_SB_NOT_FOUND, "Superblock not found") \
  HYK_STATUS(HYK_NO_PMEM, "No persistent memory") \
  HYK_STATUS(HYK_OTHER, "Other") \
  HYK_STATUS(HYK_CANNOT_SHRINK, "Cannot shrink") \
  HYK_STATUS(HYK_NOT_A_BASE, "Not a base") \
  HYK_STATUS(HYK_HAS_SNAPSHOTS, "Has snapshots") \
  HYK_STATUS(HYK_LOCK_DROPPED, "Lock dropped") \
  HYK_STATUS(HYK_PMEM_CORRUPTED, "Persistent memory corrupted") \
  HYK_STATUS(HYK_PMEM_DATA_CORRUPTED, "Persistent memory data corrupted") \
  HYK_STATUS(HYK_INVALID_STATE, "Invalid state") \
  HYK_STATUS(HYK_RUVO_WIRE_INVALID_DISK_SIZE, "RUVO wire invalid disk size") \
  HYK_STATUS(HYK_NOT_ENOUGH_NUMA_MEMORY, "Not enough NUMA memory") \
  HYK_STATUS(HYK_QUOTA_LIMIT_EXCEEDED, "Quota limit exceeded") \
  HYK_STATUS(HYK_MIGRATE_INVALID_TRANSMIT_RATE, "Migrate invalid transmit rate") \
  HYK_STATUS(HYK_NFS41_VOLUME_LIMIT_EXCEEDED, "NFS 4.1 volume limit exceeded") \
  HYK_STATUS(HYK_MIGRATE_UW_FAILURE, "Migrate UW failure") \
  HYK_STATUS(HYK_NFS_CONN_LIMIT_EXCEEDED, "NFS connection limit exceeded") \
  HYK_STATUS(HYK_LAST_ERR, "Invalid error code")
