// The download side of the firmware update: chunks into the staging
// buffer, the buffer into the image file.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "edmaq/edmaq.hpp"
#include "fw_state.hpp"
#include "rareva/fw_update.hpp"
#include "rareva/logger.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/card_root.hpp"

namespace {

// Failed queue attempts allowed per chunk, counted over the whole chunk: five are followed by a
// flush and a retry, the sixth ends the download.
constexpr int EDMA_QUEUE_TRIES = 6;
// Set on the source address of each copy to mark it as a host address.
constexpr uint64_t HOST_ADDR_BIT = 1ull << 63;

// Earlier images in the image file's directory.
constexpr const char *OLD_IMAGES[] = {"ferrow_fw*.tar", "zhc_fw*.tar", "firmware.tar"};

// Clears earlier images before a new one is opened. A missing directory leaves nothing to do, and
// a file that cannot be removed is passed over. The patterns include firmware.tar itself, so
// FwDownloadReset() closes its descriptor first and creates the file afterwards.
void
remove_old_images (void)
{
    const std::string dir = sdk::card_path("/update");
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    // Matched by name in the directory, so that nothing in the card root's
    // own path is read as a pattern.
    while (const dirent *e = readdir(d)) {
        for (const char *pattern : OLD_IMAGES) {
            if (fnmatch(pattern, e->d_name, FNM_PERIOD) == 0) {
                unlinkat(dirfd(d), e->d_name, 0);
                break;
            }
        }
    }
    closedir(d);
}

// The offset the next chunk must have: 8192 bytes in the file and 100 in the buffer make 8292.
uint32_t
received (const fw_update_state_s &s)
{
    return s.file_offset + s.buffered;
}

// The ownership test of a download: another owner's update is left alone;
// without an owner the caller takes it.
bool
take_ownership (const std::string &name, const char *action)
{
    fw_update_state_s &s = fw_state();
    if (!s.owner.empty() && s.owner != name) {
        NIC_LOG_ERR("Fw update in progress by {}, {} fw download", s.owner, action);
        return false;
    }
    // The reset gives the new owner idle statuses and a new sequence; chunks that follow under the
    // same name skip it.
    if (s.owner.empty()) {
        FwUpdateReset(name);
    }
    return true;
}

// Ends the update and passes the status through, so that callers can reset and return in one
// statement. The owner is dropped, and the next chunk takes ownership afresh.
uint8_t
fail (uint8_t status)
{
    FwUpdateReset("");
    return status;
}

// The checks every chunk passes after its source: within the image and in
// order. Offset 0 starts a new image file.
uint8_t
check_chunk (const std::string &name, uint32_t offset, uint32_t length)
{
    fw_update_state_s &s = fw_state();
    // Summed in 64 bits, since offset 0xffffffff with length 2 would wrap to 1 in 32 bits and pass
    // the limit.
    if (uint64_t(offset) + length > FW_MAX_IMAGE_SIZE) {
        NIC_LOG_ERR("{}: Invalid chunk offset {} or length {}, exiting fw download", name, offset,
                    length);
        return fail(VORTA_RC_EINVAL);
    }
    if (offset == 0) {
        uint8_t ret = FwDownloadReset(name);
        return ret == VORTA_RC_SUCCESS ? ret : fail(ret);
    }
    // A repeated, lost or reordered chunk would leave a corrupted image.
    if (s.fd < 0 || offset != received(s)) {
        NIC_LOG_ERR("{}: Chunk offset {} does not follow the {} bytes received, exiting fw download",
                    name, offset, received(s));
        return fail(VORTA_RC_EINVAL);
    }
    return VORTA_RC_SUCCESS;
}

}    // namespace

// Starts an empty image file. Bytes still in the staging buffer from an earlier download are
// dropped by zeroing the counts, not written. If the open fails, fd stays -1 and check_chunk()
// refuses chunks until one with offset 0 opens the file again.
uint8_t
FwDownloadReset (const std::string &name)
{
    fw_update_state_s &s = fw_state();
    if (s.fd >= 0) {
        close(s.fd);
        s.fd = -1;
    }
    remove_old_images();
    s.buffered = 0;
    s.file_offset = 0;
    s.fd = open(sdk::card_path(FW_IMAGE_FILE).c_str(),
                O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (s.fd < 0) {
        NIC_LOG_ERR("{}: Failed to open fw file, error: {}", name, strerror(errno));
        return VORTA_RC_EIO;
    }
    return VORTA_RC_SUCCESS;
}

// Writes the buffered bytes at file_offset and empties the buffer, closing the file on request.
// Closing when no file is open counts as success, so FwInstall() can run again on an image already
// closed; a plain flush without a file is an error.
uint8_t
FwFlushBuffer (const std::string &name, bool close_file)
{
    fw_update_state_s &s = fw_state();
    if (s.fd < 0) {
        if (close_file) {
            return VORTA_RC_SUCCESS;
        }
        NIC_LOG_ERR("{}: Fw file not open, exiting", name);
        return VORTA_RC_EIO;
    }
    if (s.buffered != 0) {
        ssize_t n = pwrite(s.fd, fw_buffer().mapping, s.buffered, s.file_offset);
        // A short write fails too. The counts move only after a full write, so they keep
        // describing what is known to be in the file.
        if (n != ssize_t(s.buffered)) {
            NIC_LOG_ERR("{}: Failed to write chunk to fw file, {}", name,
                        n < 0 ? strerror(errno) : "short write");
            return VORTA_RC_EIO;
        }
        s.file_offset += s.buffered;
        s.buffered = 0;
    }
    if (close_file) {
        close(s.fd);
        s.fd = -1;
    }
    return VORTA_RC_SUCCESS;
}

// Takes a chunk from memory the CPU can read. Bytes gather in the staging buffer and reach the
// file when the next piece would not fit, or at the flush with close in FwInstall(); success
// therefore does not mean that the chunk is in the file.
uint8_t
FwDownload (const std::string &name, const void *src, uint32_t offset, uint32_t length)
{
    if (!take_ownership(name, "exiting")) {
        return VORTA_RC_EBUSY;
    }
    const fw_buffer_s &buf = fw_buffer();
    if (!buf.ready) {
        NIC_LOG_ERR("Fw buffer not initialized, exiting fw download");
        return fail(VORTA_RC_ERROR);
    }
    if (src == nullptr) {
        NIC_LOG_ERR("{}: Invalid chunk address {:#x}, exiting fw download", name, uintptr_t(src));
        return fail(VORTA_RC_EINVAL);
    }
    if (uint8_t ret = check_chunk(name, offset, length); ret != VORTA_RC_SUCCESS) {
        return ret;
    }
    fw_update_state_s &s = fw_state();
    auto *from = static_cast<const uint8_t *>(src);
    for (uint32_t done = 0; done < length;) {
        // No piece exceeds the buffer, so one flush always makes enough room. With a 4096-byte
        // buffer holding 3000 bytes, a 2000-byte chunk flushes first and leaves 2000 buffered.
        const uint32_t piece = std::min(buf.size, length - done);
        if (s.buffered + piece > buf.size) {
            if (uint8_t ret = FwFlushBuffer(name, false); ret != VORTA_RC_SUCCESS) {
                return fail(ret);
            }
        }
        memcpy(static_cast<uint8_t *>(buf.mapping) + s.buffered, from + done, piece);
        s.buffered += piece;
        done += piece;
    }
    return VORTA_RC_SUCCESS;
}

// Takes a chunk from host memory by queued copies into the same staging buffer. The steps follow
// FwDownload(), but a piece is in the buffer only once the queue has been flushed.
uint8_t
FwDownloadEdma (const std::string &name, uint64_t host_addr, uint32_t offset, uint32_t length,
                edma_q *edmaq, bool)
{
    if (!take_ownership(name, "skipping")) {
        return VORTA_RC_EBUSY;
    }
    const fw_buffer_s &buf = fw_buffer();
    if (!buf.ready) {
        NIC_LOG_ERR("{}: Fw buffer not initialized, exiting fw download", name);
        return fail(VORTA_RC_ERROR);
    }
    if (host_addr == 0) {
        NIC_LOG_ERR("{}: Invalid chunk address {:#x}, exiting fw download", name, host_addr);
        return fail(VORTA_RC_EINVAL);
    }
    if (host_addr >= FW_HOST_ADDR_LIMIT) {
        NIC_LOG_ERR("{}: bad addr {:#x}, exiting fw download", name, host_addr);
        return fail(VORTA_RC_EINVAL);
    }
    if (uint8_t ret = check_chunk(name, offset, length); ret != VORTA_RC_SUCCESS) {
        return ret;
    }
    fw_update_state_s &s = fw_state();
    int failures = 0;
    for (uint32_t done = 0; done < length;) {
        // copy_async() gets the length as 16 bits, so FW_EDMA_MAX_PIECE must stay below 65536, and
        // it must not exceed the buffer size either.
        const uint32_t piece = std::min(length - done, FW_EDMA_MAX_PIECE);
        if (s.buffered + piece > buf.size) {
            // Queued copies may still be filling the buffer; they must land before FwFlushBuffer()
            // writes it to the file.
            edmaq->flush();
            if (uint8_t ret = FwFlushBuffer(name, false); ret != VORTA_RC_SUCCESS) {
                return fail(ret);
            }
        }
        const uint64_t from = (host_addr + done) | HOST_ADDR_BIT;
        // The copy engine addresses the buffer by base, while the CPU reaches it through mapping.
        const uint64_t to = buf.base + s.buffered;
        if (edmaq->copy_async(from, to, uint16_t(piece), nullptr, nullptr) != 0) {
            if (++failures == EDMA_QUEUE_TRIES) {
                NIC_LOG_ERR("{}: Exhausted edma transfer retries, exiting fw download", name);
                return fail(VORTA_RC_EIO);
            }
            // Queued copies complete only on this thread's loop, which
            // does not run during the command: waiting alone would never
            // free a full ring.
            NIC_LOG_INFO("{}: Waiting for transfers to complete ...", name);
            edmaq->flush();
            continue;
        }
        NIC_LOG_INFO("{}: Fw download, queued transfer offset {:#x} size {} src {:#x} dst {:#x}",
                     name, done, piece, from, to);
        // Counted when queued, not when copied, so that the next piece gets its own place in the
        // buffer.
        s.buffered += piece;
        done += piece;
    }
    // The last pieces must have landed before the command returns, because a later FwInstall()
    // writes the buffer out without flushing this queue.
    edmaq->flush();
    return VORTA_RC_SUCCESS;
}
