// The state saved for the next instance, its restore and its removal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostbus/pciehdev.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd/mgmtkeys.hpp"
#include "hostbusd/upgrade.hpp"
#include "key_file.hpp"
#include "pcieport/pcieport.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/card_root.hpp"
#include "upgrade_files.hpp"

namespace {

// Besides holding the data, this file's presence is what upgrade_in_progress reports, so removing
// it also ends the upgrade as seen from outside.
constexpr char PORT_STATE_SAVED[] = "/update/pcieport_upgdata";
constexpr char PORT_STATE_LIVE[] = "/var/run/pcieport_data";
constexpr char KEYS_SAVED[] = "/update/mgmtkeys";
constexpr char ROLLBACK_MARKER[] = "/update/pciemgr_upgrollback";

bool
readable (const char *name)
{
    return access(upgrade_path(name).c_str(), R_OK) == 0;
}

// The result of unlink is dropped on purpose of use: state_remove may run when some of the files
// were not saved.
void
remove_file (const char *name)
{
    unlink(upgrade_path(name).c_str());
}

// Writes the info of port 1's lookup as one raw image. upgrade_state_restore expects the same
// page-rounded size, so the two calculations must stay alike.
int
port_state_save (void)
{
    const pcieport_info_t *info = pcieport_info_get_or_map(1);
    if (info == nullptr) {
        pciesys_logerror("pcieport_state_save: pcieport_info_get failed\n");
        return -1;
    }
    const std::string path = upgrade_path(PORT_STATE_SAVED);
    // The table is mapped whole pages at a time: the rounded size is there.
    const size_t size = page_rounded(sizeof(pcieport_info_t));
    // writefile returns the full size or -1, and removes its partial file on failure, so there is
    // nothing to clean up here.
    if (writefile(path.c_str(), info, size) != static_cast<int>(size)) {
        pciesys_logerror("pcieport_state_save: writefile %s sz %d: %s\n", path.c_str(),
                         static_cast<int>(size), strerror(errno));
        return -1;
    }
    pciesys_loginfo("pcieport_state_save: %s complete sz %d\n", path.c_str(),
                    static_cast<int>(size));
    return 0;
}

// The key file is copied as a key file: the owner's alone.
int
keys_copy (const char *src, const char *dst)
{
    return copyfile_with(src, dst, key_file_create);
}

// Having no readable key file is a normal case, not an error: nothing is saved, and the restore
// skips the keys when it finds no saved copy.
int
keys_state_save (void)
{
    const char *keys = mgmtkeys_path();
    if (access(keys, R_OK) != 0) {
        return 0;
    }
    const std::string saved = upgrade_path(KEYS_SAVED);
    if (keys_copy(keys, saved.c_str()) < 0) {
        pciesys_logerror("mgmtkeys_state_save: copyfile %s to %s: %s\n", keys, saved.c_str(),
                         strerror(errno));
        return -1;
    }
    pciesys_loginfo("mgmtkeys_state_save: %s complete\n", saved.c_str());
    return 0;
}

void
state_remove (void)
{
    remove_file(PORT_STATE_SAVED);
    drv_upgrade_delete();
    remove_file(KEYS_SAVED);
}

}    // namespace

// The saved, live and marker names above all pass through here, so that writers, readers and
// removers agree on the location.
std::string
upgrade_path (const char *name)
{
    return sdk::card_path(name);
}

// Saves the port state, then the driver state, then the keys. A step that fails undoes the steps
// before it, so that a failed save does not leave the port state behind and make
// upgrade_in_progress answer 1.
int
upgrade_state_save (void)
{
    pciesys_loginfo("upgrade_state_save: started\n");
    if (port_state_save() < 0) {
        return -1;
    }
    if (drv_upgrade_save() < 0) {
        remove_file(PORT_STATE_SAVED);
        return -1;
    }
    if (keys_state_save() < 0) {
        remove_file(PORT_STATE_SAVED);
        drv_upgrade_delete();
        return -1;
    }
    pciesys_loginfo("upgrade_state_save: completed successfully\n");
    return 0;
}

// Stops at the first failure without undoing the earlier steps. The saved files stay, so
// upgrade_in_progress goes on answering 1 until upgrade_complete, upgrade_failed or
// upgrade_rollback_complete removes them.
int
upgrade_state_restore (void)
{
    pciesys_loginfo("upgrade_state_restore: started\n");
    // The temporary strings behind both c_str pointers live until the whole condition has been
    // evaluated, so they outlast the call.
    if (file_state_restore(upgrade_path(PORT_STATE_SAVED).c_str(),
                           upgrade_path(PORT_STATE_LIVE).c_str(),
                           page_rounded(sizeof(pcieport_info_t))) < 0) {
        return -1;
    }
    if (drv_upgrade_restore() < 0) {
        return -1;
    }
    if (readable(KEYS_SAVED)) {
        const std::string saved = upgrade_path(KEYS_SAVED);
        const char *keys = mgmtkeys_path();
        if (keys_copy(saved.c_str(), keys) < 0) {
            pciesys_logerror("mgmtkeys_state_restore: copyfile %s to %s: %s\n", saved.c_str(),
                             keys, strerror(errno));
            return -1;
        }
        pciesys_loginfo("mgmtkeys_state_restore: copied %s -> %s\n", saved.c_str(), keys);
    }
    pciesys_loginfo("upgrade_state_restore: completed successfully\n");
    return 0;
}

int
upgrade_in_progress (void)
{
    return readable(PORT_STATE_SAVED) ? 1 : 0;
}

// The saved state is removed after pciemgr_upgrade_complete returns, so during that call
// upgrade_in_progress still finds the port state.
void
upgrade_complete (void)
{
    pciesys_loginfo("upgrade_complete\n");
    pciemgr_upgrade_complete();
    state_remove();
}

void
upgrade_failed (void)
{
    pciesys_loginfo("upgrade_failed\n");
    state_remove();
}

// The marker is an empty file whose existence is the whole message. writefile returns 0 for it,
// which is why only a negative result means failure.
int
upgrade_rollback_begin (void)
{
    pciesys_loginfo("upgrade_rollback_begin:\n");
    return writefile(upgrade_path(ROLLBACK_MARKER).c_str(), "", 0) < 0 ? -1 : 0;
}

// The marker goes last: if the process stops partway through the removal,
// upgrade_rollback_in_progress still answers 1 and the removal can be run again.
int
upgrade_rollback_complete (void)
{
    pciesys_loginfo("upgrade_rollback_complete:\n");
    state_remove();
    remove_file(ROLLBACK_MARKER);
    return 0;
}

int
upgrade_rollback_in_progress (void)
{
    return readable(ROLLBACK_MARKER) ? 1 : 0;
}
