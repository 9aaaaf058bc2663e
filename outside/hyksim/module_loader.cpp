// Loading and unloading modules: the information block is checked before
// the file is opened; each module is opened on its own handle with its
// symbols kept local, gets its id and parameters, and runs init_module
// under its own identity.
#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hyk/module.h"
#include "hyksim/kernel.hpp"
#include "kernel_state.hpp"

namespace hyksim {

namespace {

// Brings a module into the process and takes it out again. load_module parses the information
// strings into info_s, checks parameters, namespaces and the name, and only then opens the file,
// collects its exports, writes its parameters and runs init_module. unload_module refuses a module
// in use, runs cleanup_module and closes the handle. The list of loaded modules is shared state
// under the kernel's lock, which is released before init_module or cleanup_module runs, because
// the module calls they may make take that same lock.
enum class kind_e { kInt, kUint };

struct info_s {
    std::string name;
    std::vector<std::string> required;
    std::vector<std::string> provides;
    std::map<std::string, kind_e> params;
};

// Gives the text after the key and its equals sign. An empty result means either another key or an
// empty value, and parse_info treats both as no match: with the key name, name=disk gives disk and
// name= gives nothing.
std::string
value_of (const std::string &entry, const std::string &key)
{
    return entry.compare(0, key.size() + 1, key + "=") == 0 ? entry.substr(key.size() + 1)
                                                            : std::string();
}

// Cuts at the first dot, so /lib/disk.so.1 gives disk. Without a slash, find_last_of returns npos
// and adding 1 wraps to 0, which keeps the whole path.
std::string
file_stem (const std::string &path)
{
    std::string stem = path.substr(path.find_last_of('/') + 1);
    const size_t dot = stem.find('.');
    return dot == std::string::npos ? stem : stem.substr(0, dot);
}

HYK_ReturnStatus
parse_info (const std::string &path, const std::vector<std::string> &entries, info_s *info,
            std::string *error)
{
    // The stem is a fallback that a non-empty name entry replaces; with several such entries the
    // last one wins.
    info->name = file_stem(path);
    for (const std::string &entry : entries) {
        if (std::string v = value_of(entry, "name"); !v.empty()) {
            info->name = v;
        } else if (std::string v = value_of(entry, "nsRequired"); !v.empty()) {
            info->required.push_back(v);
        } else if (std::string v = value_of(entry, "nsProvides"); !v.empty()) {
            info->provides.push_back(v);
        } else if (entry.compare(0, 6, "param_") == 0 && entry.compare(0, 11, "param_desc_") != 0) {
            const size_t colon = entry.find(':');
            const std::string kind = colon == std::string::npos ? "" : entry.substr(colon + 1);
            if (kind != "int" && kind != "uint") {
                *error = "parameter entry '" + entry + "' has no kind int or uint";
                return HYK_BAD_PARAM;
            }
            // The name lies between the 6-character prefix and the colon: in param_depth:uint the
            // colon is at 11, so the 5 characters of depth are taken.
            info->params[entry.substr(6, colon - 6)] = kind == "int" ? kind_e::kInt : kind_e::kUint;
        }
    }
    return HYK_OK;
}

// Whether the namespace is the kernel's or a loaded module's; the kernel's
// lock is held.
bool
provided (const std::string &ns)
{
    for (const std::string &k : kernel_namespaces()) {
        if (k == ns) {
            return true;
        }
    }
    for (const module_s &m : kernel().modules) {
        for (const std::string &p : m.provides) {
            if (p == ns) {
                return true;
            }
        }
    }
    return false;
}

// Converts the text to the 32 bits stored in the module's variable. Base 0 reads 0x10 as 16 and
// 010 as 8. A signed value keeps its bit pattern, so -1 becomes 0xffffffff. On failure out is left
// untouched.
bool
parse_value (const std::string &text, kind_e kind, uint32_t *out)
{
    if (text.empty() || (kind == kind_e::kUint && text[0] == '-')) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    if (kind == kind_e::kInt) {
        const long long v = std::strtoll(text.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
            return false;
        }
        *out = static_cast<uint32_t>(static_cast<int32_t>(v));
    } else {
        const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || v > UINT32_MAX) {
            return false;
        }
        *out = static_cast<uint32_t>(v);
    }
    return true;
}

struct image_range_s {
    uintptr_t base;
    uintptr_t end;
};

// Called by dl_iterate_phdr for one loaded object after another; 0 moves on to the next and 1
// stops the walk. For the object with the wanted base it takes the highest end of the PT_LOAD
// segments: with base 0x1000, segments ending at 0x800 and 0x2400 give 0x3400. That end is
// exclusive.
int
find_range (struct dl_phdr_info *info, size_t, void *data)
{
    auto *range = static_cast<image_range_s *>(data);
    if (info->dlpi_addr != range->base) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            const uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
            range->end = end > range->end ? end : range->end;
        }
    }
    return 1;
}

// The names of the module's export and alias tables, resolved in it.
HYK_ReturnStatus
read_exports (void *handle, std::map<std::string, void *> *exports, std::string *error)
{
    auto resolve = [&](const char *name, const char *as) {
        void *address = dlsym(handle, name);
        if (address == nullptr) {
            *error = std::string("exported name ") + name + " is not defined in the module";
            return false;
        }
        (*exports)[as] = address;
        return true;
    };
    if (auto *table = static_cast<const hyk_ModuleExport *>(dlsym(handle, "hykModuleExports"))) {
        for (; table->name != nullptr; table++) {
            if (!resolve(table->name, table->name)) {
                return HYK_NOT_FOUND;
            }
        }
    }
    if (auto *table = static_cast<const hyk_ModuleAlias *>(dlsym(handle, "hykModuleAliases"))) {
        for (; table->function != nullptr; table++) {
            // Both the alias and the function's own name map to the same address, so find_export
            // succeeds with either.
            if (table->alias == nullptr || !resolve(table->function, table->alias) ||
                !resolve(table->function, table->function)) {
                return HYK_NOT_FOUND;
            }
        }
    }
    return HYK_OK;
}

void
forget (hyk_ModuleID id)
{
    std::lock_guard<std::mutex> guard(kernel().lock);
    for (auto it = kernel().modules.begin(); it != kernel().modules.end(); ++it) {
        if (it->id == id) {
            // The name and address range are kept for after the unload. They must be copied before
            // erase destroys the entry, and the return that follows avoids stepping an invalid
            // iterator.
            kernel().images.push_back({it->name, it->base, it->end});
            kernel().modules.erase(it);
            return;
        }
    }
}

}    // namespace

HYK_ReturnStatus
load_module (const std::string &path, const std::vector<param_s> &params, hyk_ModuleID *id,
             std::string *error)
{
    std::vector<std::string> entries;
    info_s info;
    HYK_ReturnStatus status = read_module_info(path, &entries, error);
    if (status != HYK_OK || (status = parse_info(path, entries, &info, error)) != HYK_OK) {
        return status;
    }
    // Values are converted before dlopen, so a wrong name or value fails without running the
    // module's constructors. They wait here until the variables can be looked up.
    std::vector<std::pair<std::string, uint32_t>> values;
    for (const param_s &p : params) {
        auto kind = info.params.find(p.name);
        if (kind == info.params.end()) {
            *error = "module " + info.name + " has no parameter " + p.name;
            return HYK_BAD_PARAM;
        }
        uint32_t value = 0;
        if (!parse_value(p.value, kind->second, &value)) {
            *error = "parameter " + p.name + " takes no value '" + p.value + "'";
            return HYK_BAD_PARAM;
        }
        values.emplace_back(p.name, value);
    }
    {
        std::lock_guard<std::mutex> guard(kernel().lock);
        for (const std::string &ns : info.required) {
            if (!provided(ns)) {
                *error = "module " + info.name + " requires namespace " + ns + ", which nothing provides";
                return HYK_NOT_FOUND;
            }
        }
        for (const module_s &m : kernel().modules) {
            if (m.name == info.name) {
                *error = "module " + info.name + " is loaded already";
                return HYK_EXISTS;
            }
        }
    }
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // keeps this module's symbols from satisfying references in objects opened later.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = dlerror();
        return HYK_FAILURE;
    }
    auto *init = reinterpret_cast<HYK_ReturnStatus (*)(void)>(dlsym(handle, "init_module"));
    auto *own_id = static_cast<hyk_ModuleID *>(dlsym(handle, "hyk_ModuleCurrentID"));
    std::map<std::string, void *> exports;
    // cleanup_module is required already at load time because unload_module calls its address
    // without testing it.
    if (init == nullptr || own_id == nullptr || dlsym(handle, "cleanup_module") == nullptr) {
        *error = path + " lacks init_module, cleanup_module or hyk_ModuleCurrentID";
        dlclose(handle);
        return HYK_BAD_PARAM;
    }
    if ((status = read_exports(handle, &exports, error)) != HYK_OK) {
        dlclose(handle);
        return status;
    }
    // The variables are set before init_module runs, so that it sees the given values rather than
    // the initial ones.
    for (const auto &[name, value] : values) {
        auto *variable = static_cast<uint32_t *>(dlsym(handle, name.c_str()));
        if (variable == nullptr) {
            *error = "parameter " + name + " has no variable in the module";
            dlclose(handle);
            return HYK_BAD_PARAM;
        }
        *variable = value;
    }
    Dl_info where;
    dladdr(reinterpret_cast<void *>(init), &where);
    image_range_s range{reinterpret_cast<uintptr_t>(where.dli_fbase), 0};
    dl_iterate_phdr(find_range, &range);
    {
        std::lock_guard<std::mutex> guard(kernel().lock);
        *id = kernel().next_id++;
        // The entry is listed before init_module runs, since calls such as hyk_ModuleSetHeapID
        // look the id up in this list.
        kernel().modules.push_back({*id, info.name, handle, range.base, range.end, 0, 0,
                                    info.provides, std::move(exports)});
    }
    *own_id = *id;
    hyk_ModulePushId(*id);
    status = init();
    hyk_ModulePopId();
    if (status != HYK_OK) {
        *error = "init_module of " + info.name + " failed: " + HYK_ReturnStatusToString(status);
        // The entry leaves the list before the handle is closed, so find_export does not find
        // addresses of a module already closed.
        forget(*id);
        dlclose(handle);
        return status;
    }
    return HYK_OK;
}

HYK_ReturnStatus
unload_module (hyk_ModuleID id)
{
    void *handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(kernel().lock);
        for (const module_s &m : kernel().modules) {
            if (m.id == id) {
                if (m.uses > 0) {
                    return HYK_BUSY;
                }
                handle = m.handle;
            }
        }
    }
    if (handle == nullptr) {
        return HYK_NOT_FOUND;
    }
    auto *cleanup = reinterpret_cast<void (*)(void)>(dlsym(handle, "cleanup_module"));
    hyk_ModulePushId(id);
    cleanup();
    hyk_ModulePopId();
    // Dropped only after cleanup_module has run, which can therefore still make calls that look up
    // its own id.
    forget(id);
    dlclose(handle);
    return HYK_OK;
}

// Modules are searched in load order, so the earliest one wins when two export the same name. The
// address is good only while that module stays loaded.
void *
find_export (const std::string &name)
{
    std::lock_guard<std::mutex> guard(kernel().lock);
    for (const module_s &m : kernel().modules) {
        if (auto it = m.exports.find(name); it != m.exports.end()) {
            return it->second;
        }
    }
    return nullptr;
}

}    // namespace hyksim
