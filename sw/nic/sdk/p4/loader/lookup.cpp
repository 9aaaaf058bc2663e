// Questions about the loaded sets: where a program starts, and the labels
// of a program by name and by offset.
#include <algorithm>
#include <cstring>

#include "loader_ctx.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/trace.hpp"

namespace sdk::p4 {

namespace {

// Finds the label in every program of the set named prog_name.
bool
set_label_offset (p4_loader_ctx_t &ctx, const char *prog_name, const char *label_name,
                  uint64_t *offset)
{
    // The walk goes on past a program of the right name that lacks the label, so a later one of
    // the same name can still supply it. A miss leaves *offset as it was.
    for (p4_program_info_t &prog : ctx.programs) {
        if (prog.name != prog_name) {
            continue;
        }
        if (const MpuSymbol *label = prog.local_labels.get_byname(label_name)) {
            *offset = label->val;
            return true;
        }
    }
    return false;
}

// The set of handle for a label lookup whose other arguments are given;
// null, after saying why, otherwise.
p4_loader_ctx_t *
label_lookup_ctx (const char *handle, bool args_given)
{
    if (handle == nullptr || !args_given) {
        SDK_TRACE_ERR("Input error");
        return nullptr;
    }
    // Indexing can insert into the map, and an insertion may rehash it, so this must not run
    // inside a loop over loader_instances. A handle never loaded and one cleaned up both come out
    // null.
    p4_loader_ctx_t *ctx = loader_instances[handle].get();
    if (ctx == nullptr) {
        SDK_TRACE_ERR("Invalid handle");
    }
    return ctx;
}

}    // namespace

sdk_ret_t
p4_program_to_base_addr (const char *handle, char *prog_name, uint64_t *base_addr)
{
    if (handle == nullptr || base_addr == nullptr) {
        SDK_TRACE_ERR("Input error");
        return SDK_RET_ERR;
    }
    p4_loader_ctx_t *ctx = loader_instances[handle].get();
    // Unlike the label lookups, this one returns the error for an unknown handle without a trace
    // message.
    if (ctx == nullptr) {
        return SDK_RET_ERR;
    }
    for (const p4_program_info_t &prog : ctx->programs) {
        if (prog.name == prog_name) {
            *base_addr = prog.base_addr;
            return SDK_RET_OK;
        }
    }
    return SDK_RET_ERR;
}

sdk_ret_t
p4_program_label_to_offset (const char *handle, char *prog_name, char *label_name,
                            uint64_t *offset)
{
    p4_loader_ctx_t *ctx = label_lookup_ctx(handle, label_name && offset);
    if (ctx == nullptr) {
        return SDK_RET_ERR;
    }
    return set_label_offset(*ctx, prog_name, label_name, offset) ? SDK_RET_OK : SDK_RET_ERR;
}

sdk_ret_t
p4_program_label_to_offset (char *prog_name, char *label_name, uint64_t *offset)
{
    // The map has no defined order, so when two sets hold the same program and label, either one's
    // offset may be returned. Cleaned-up handles have a null set and are passed over.
    for (auto &[handle, ctx] : loader_instances) {
        if (ctx && set_label_offset(*ctx, prog_name, label_name, offset)) {
            return SDK_RET_OK;
        }
    }
    SDK_TRACE_ERR("Could not resolve program name %s label name %s", prog_name, label_name);
    return SDK_RET_ERR;
}

sdk_ret_t
p4_program_offset_to_label (const char *handle, char *prog_name, uint64_t offset, char *label,
                            uint64_t label_size)
{
    p4_loader_ctx_t *ctx = label_lookup_ctx(handle, label != nullptr);
    if (ctx == nullptr) {
        return SDK_RET_ERR;
    }
    for (p4_program_info_t &prog : ctx->programs) {
        if (prog.name != prog_name) {
            continue;
        }
        for (int i = 0; i < prog.local_labels.size(); i++) {
            const MpuSymbol *sym = prog.local_labels.get_byid(i);
            // The match is exact: an offset between two labels is not credited to the one before
            // it. Of several labels at the offset, the lowest id wins.
            if (sym->val != offset) {
                continue;
            }
            SDK_TRACE_DEBUG("Resolved program name %s offset %lu to label name %s", prog_name,
                            offset, sym->name.c_str());
            // The guard also keeps label_size - 1 from wrapping at 0; such a call copies nothing
            // yet succeeds. With a buffer of 8 and a 12-character name, len is 7 and the
            // terminator goes to label[7].
            if (label_size > 0) {
                size_t len = std::min<uint64_t>(sym->name.size(), label_size - 1);
                memcpy(label, sym->name.data(), len);
                label[len] = '\0';
            }
            return SDK_RET_OK;
        }
    }
    SDK_TRACE_ERR("Could not resolve program name %s offset %lu", prog_name, offset);
    return SDK_RET_ERR;
}

}    // namespace sdk::p4
